/*
 * Starts a program with --version, its standard output going to a pipe, and accepts it only if the
 * answer names the expected version. probe_version() reads until the pipe closes, then waits for
 * the exit, both against one deadline, and compares the last word of the first line. From the
 * spawn on, Child owns the process: whichever return is taken, its destructor kills and reaps a
 * child that has not been reaped yet.
 */
#include "plugins/updater/version_probe.hpp"

#include "platform/core/unique_fd.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fmt/format.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zs::plugins::updater {

namespace {

// More than any version line; a program that prints more is not answering --version.
constexpr std::size_t kMaxOutput = 4096;

// glibc 2.36 declares pidfd_open without C linkage, so the call goes through syscall(). Without a pidfd
// (before Linux 5.3), a child that has not ended once its output has is taken for one that hangs.
int open_pidfd(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

class Child {
public:
    explicit Child(pid_t pid) : m_pid(pid), m_pidfd(open_pidfd(pid)) {}
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // Never leaves a zombie or a runaway child behind.
    ~Child() {
        // Once reaped, the process number may belong to another process, so the signal is sent
        // only before that.
        if (!m_reaped) {
            ::kill(m_pid, SIGKILL);
            (void)wait(-1);
        }
    }

    // The wait status once it has ended; none when it is still running after `timeout_ms` (a negative
    // timeout waits for as long as it takes).
    std::optional<int> wait(int timeout_ms) {
        // A pidfd becomes readable when its process ends, which gives waitpid the timeout it
        // lacks. Without one, a timed wait is a single look with WNOHANG.
        if (m_pidfd && timeout_ms >= 0) {
            pollfd ready{.fd = m_pidfd.get(), .events = POLLIN, .revents = 0};
            if (::poll(&ready, 1, timeout_ms) == 0)
                return std::nullopt;
        }
        int status = 0;
        pid_t done;
        while ((done = ::waitpid(m_pid, &status, timeout_ms >= 0 ? WNOHANG : 0)) < 0 && errno == EINTR) {
        }
        // WNOHANG yields 0 while the child is still running, and an error yields -1; neither
        // counts as ended.
        if (done != m_pid)
            return std::nullopt;
        m_reaped = true;
        return status;
    }

private:
    pid_t m_pid;
    UniqueFd m_pidfd;
    bool m_reaped = false;
};

// Never negative, because poll takes a negative timeout as waiting for ever. Less than a
// millisecond left counts as 0.
int remaining_ms(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

// "Program 1.2.0 \r\nmore" gives "1.2.0": the line is cut at the newline, trailing blanks go, and
// the rest after the last blank is kept. A line of one word is returned whole, an empty output as
// an empty string.
std::string last_word_of_first_line(const std::string& output) {
    std::string line = output.substr(0, output.find('\n'));
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t'))
        line.pop_back();
    const auto space = line.find_last_of(" \t");
    return space == std::string::npos ? line : line.substr(space + 1);
}

} // namespace

Result<void> probe_version(const std::filesystem::path& program, const SemVer& expected,
                           std::chrono::milliseconds timeout) {
    const auto refused = [](std::string_view why) {
        return fail_message(fmt::format("the update is refused: its program {}", why));
    };
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the started program; the copy that adddup2 puts on
    // its standard output does not carry the flag and stays open.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return fail_errno(errno);
    UniqueFd read_end(fds[0]), write_end(fds[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string path = program.string();
    char flag[] = "--version";
    char* argv[] = {const_cast<char*>(path.c_str()), flag, nullptr};
    pid_t pid = 0;
    // posix_spawn returns the error number itself, so errno is not consulted. The path is used as
    // given, without a search of PATH.
    const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return refused(fmt::format("cannot be started: {}", os_error_text(spawned)));
    // As long as this process held a write end, read would not report the end of the output, even
    // after the child had exited.
    write_end.reset();
    Child child(pid);

    // Shared by reading and waiting: with a timeout of 5000 ms, output that ends after 3000 ms
    // leaves 2000 ms for the exit.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string output;
    for (;;) {
        pollfd ready{.fd = read_end.get(), .events = POLLIN, .revents = 0};
        const int polled = ::poll(&ready, 1, remaining_ms(deadline));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled == 0)
            return refused(fmt::format("did not answer --version within {} ms", timeout.count()));
        char buffer[512];
        const ssize_t count = ::read(read_end.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        // End of output or a read error; the exit status and the text so far decide.
        if (count <= 0)
            break;
        output.append(buffer, static_cast<std::size_t>(count));
        // Tested after each piece of up to 512 bytes, so at most 4608 bytes are ever held; exactly
        // 4096 still pass.
        if (output.size() > kMaxOutput)
            return refused("printed more than a version line for --version");
    }
    const auto status = child.wait(remaining_ms(deadline));
    if (!status)
        return refused(fmt::format("did not end within {} ms of --version", timeout.count()));
    // A program ended by a signal is refused even if it printed the right version first.
    if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
        return refused("failed to answer --version");
    const std::string word = last_word_of_first_line(output);
    const auto reported = SemVer::parse(word);
    if (!reported || reported->to_string() != expected.to_string())
        return refused(fmt::format("reports another version than {}", expected.to_string()));
    return {};
}

} // namespace zs::plugins::updater
