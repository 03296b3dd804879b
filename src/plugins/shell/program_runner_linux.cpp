/*
 * A child process is spawned with its output on two pipes, and a single poll loop watches both
 * pipes together with a descriptor that reports the child's end. The loop stops when the child
 * ends, when the deadline passes or when polling fails; in the last two cases the child is killed.
 * Each path after a successful spawn waits for the child exactly once, so it does not stay behind
 * as a zombie. After a normal end the pipes are drained one last time before the wait status is
 * turned into the outcome.
 */
#include "platform/core/unique_fd.hpp"
#include "plugins/shell/program_runner.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zs::plugins {

namespace {

// Ties the destroy call to scope, so early returns release the actions too. Copying is deleted
// because two copies would destroy the same object twice.
struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
};

struct SpawnAttributes {
    posix_spawnattr_t attributes;
    SpawnAttributes() { posix_spawnattr_init(&attributes); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

// Close-on-exec keeps both ends out of programs that other threads start meanwhile. Only the read
// end is made non-blocking: read_available reads until nothing is left, while the child keeps an
// ordinary blocking pipe to write to.
Result<Pipe> make_pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return fail_errno(errno);
    Pipe made{UniqueFd(ends[0]), UniqueFd(ends[1])};
    ::fcntl(made.read.get(), F_SETFL, O_NONBLOCK);
    return made;
}

// Reads what is there now into `kept`, up to `max` bytes; false once the writers have all gone.
bool read_available(int fd, std::string& kept, std::size_t max) {
    std::array<char, 16384> buffer;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got > 0) {
            // The inner min keeps the subtraction from wrapping below zero. With max 1048576,
            // 1040384 bytes kept and 16384 just read, room is 8192, so half of the chunk is kept.
            // Reading goes on when room is 0, because a full pipe would block the program.
            const std::size_t room = max - std::min(max, kept.size());
            kept.append(buffer.data(), std::min(room, static_cast<std::size_t>(got)));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        // A read of 0 means that no writer is left and gives false, as does a real error; only an
        // empty pipe that is still open gives true.
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

} // namespace

Result<ProgramOutcome> run_program(const std::vector<std::string>& argv, const ProgramLimits& limits) {
    if (argv.empty() || argv[0].empty())
        return fail_message("no program to run");
    auto out = make_pipe();
    if (!out)
        return fail_message("cannot make a pipe: " + out.error().message());
    auto err = make_pipe();
    if (!err)
        return fail_message("cannot make a pipe: " + err.error().message());

    // The child carries these out in the order they are added. The pipe ends must be copied onto 1
    // and 2 before everything from 3 up is closed, or there would be nothing left to copy.
    SpawnActions actions;
    posix_spawn_file_actions_addopen(&actions.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions.actions, out->write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions.actions, err->write.get(), STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions.actions, 3);
    // The program starts with no signal blocked or ignored, whatever this process has set.
    SpawnAttributes attributes;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes.attributes, &none);
    posix_spawnattr_setsigdefault(&attributes.attributes, &all);
    posix_spawnattr_setflags(&attributes.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // The pointers refer to the strings in argv, which outlive the call, and the list must end
    // with a null pointer.
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // The spawn call returns its error number instead of setting errno.
    if (int failed =
            ::posix_spawnp(&pid, args[0], &actions.actions, &attributes.attributes, args.data(), environ))
        return fail_message(fmt::format("cannot run '{}': {}", argv[0], os_error_text(failed)));
    // The parent must drop its own write ends, or the pipes would never report that their writers
    // are gone.
    out->write.reset();
    err->write.reset();

    // Its end as a descriptor to poll beside the output (glibc 2.36 declares pidfd_open without C linkage).
    UniqueFd ended(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    // Gives the raw wait status. Call it once only: after a successful wait the pid is released
    // and may come to name another process.
    auto reap = [pid]() -> std::optional<int> {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0)
            if (errno != EINTR)
                return std::nullopt;
        return status;
    };
    if (!ended) {
        // Saved first, since the kill and the wait may overwrite errno.
        const int error = errno;
        ::kill(pid, SIGKILL);
        reap();
        return fail_message("cannot watch the program: " + os_error_text(error));
    }

    ProgramOutcome outcome;
    // A stream that has ended is passed to poll as -1, which poll ignores. Left in, its hang-up
    // would be reported at once on each round and the loop would spin.
    bool out_open = true, err_open = true;
    const auto deadline = std::chrono::steady_clock::now() + limits.deadline;
    // Until the program ends; output a program it started still writes afterwards is not waited for.
    for (;;) {
        std::array<pollfd, 3> watched{{{ended.get(), POLLIN, 0},
                                       {out_open ? out->read.get() : -1, POLLIN, 0},
                                       {err_open ? err->read.get() : -1, POLLIN, 0}}};
        // Recomputed on each round, so a program that keeps writing cannot push its deadline back.
        // The cast rounds down: 0.4 ms left counts as 0 and ends the run.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            reap();
            return fail_message(fmt::format("'{}' did not end within {} ms and was stopped", argv[0],
                                            limits.deadline.count()));
        }
        // An interrupted poll is not an error: revents are still 0, so the round does nothing and
        // the next one polls with the time left.
        if (::poll(watched.data(), watched.size(), static_cast<int>(left.count())) < 0 && errno != EINTR) {
            const int error = errno;
            ::kill(pid, SIGKILL);
            reap();
            return fail_message("cannot wait for the program: " + os_error_text(error));
        }
        // Any event counts, not just POLLIN, because a closed pipe may report only a hang-up.
        if (out_open && watched[1].revents)
            out_open = read_available(out->read.get(), outcome.out, limits.max_output);
        if (err_open && watched[2].revents)
            err_open = read_available(err->read.get(), outcome.err, limits.max_output);
        if (watched[0].revents)
            break;
    }
    // The program may have written more between the last read and its end. The read ends do not
    // block, so this takes what is there and returns even if another process still holds a write
    // end.
    if (out_open)
        read_available(out->read.get(), outcome.out, limits.max_output);
    if (err_open)
        read_available(err->read.get(), outcome.err, limits.max_output);
    const std::optional<int> status = reap();
    if (!status)
        return fail_message("cannot learn how the program ended: " + os_error_text(errno));
    // At most one of the two is set: an exit with status 3 gives code 3 and no signal, a death by
    // SIGKILL gives signal 9 and no code.
    if (WIFEXITED(*status))
        outcome.code = WEXITSTATUS(*status);
    else if (WIFSIGNALED(*status))
        outcome.signal = WTERMSIG(*status);
    return outcome;
}

} // namespace zs::plugins
