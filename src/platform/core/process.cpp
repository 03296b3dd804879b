#include "platform/core/process.hpp"

#include "platform/core/error.hpp"
#include "platform/core/logger.hpp"
#include "platform/core/unique_fd.hpp"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <linux/close_range.h>
#include <mutex>
#include <optional>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zs {

namespace {

std::mutex replacement_mutex;
std::optional<ProcessImage> replacement;

std::optional<ProcessImage> take_replacement() {
    std::lock_guard lock(replacement_mutex);
    return std::exchange(replacement, std::nullopt);
}

// Marks every descriptor above the standard three close-on-exec: the single-instance lock and socket,
// the display and bus connections must not reach the new image.
void close_on_exec_above_stderr() {
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    // Kernels before 5.11: mark what the process has open.
    UniqueDir fds(::opendir("/proc/self/fd"));
    if (!fds)
        return;
    while (dirent* entry = ::readdir(fds.get())) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0' && fd > 2 && fd != fds.fd())
            ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    }
}

// Returns only when the image cannot be run.
int replace_image(const ProcessImage& image) {
    std::vector<char*> argv;
    argv.reserve(image.argv.size() + 1);
    for (const std::string& arg : image.argv)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    close_on_exec_above_stderr();
    ::execv(image.program.c_str(), argv.data());
    return errno;
}

// Appends the process ids in `text`, separated by blanks.
void read_pids(std::string_view text, std::vector<pid_t>& pids) {
    while (!text.empty()) {
        const std::size_t start = text.find_first_not_of(" \n");
        if (start == std::string_view::npos)
            return;
        text.remove_prefix(start);
        pid_t pid = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
        if (error != std::errc{} || end == text.data())
            return;
        pids.push_back(pid);
        text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    }
}

// A small file of /proc, whole (empty when it cannot be read). Core code does not reach up into fs.
std::string read_proc_file(const std::string& path) {
    std::string text;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || text.size() > (1u << 20))
            return text;
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

// This process's children, as the kernel lists them for each of its threads.
std::vector<pid_t> children() {
    std::vector<pid_t> found;
    UniqueDir tasks(::opendir("/proc/self/task"));
    if (!tasks)
        return found;
    const std::string prefix = "/proc/self/task/";
    while (dirent* entry = ::readdir(tasks.get())) {
        if (entry->d_name[0] == '.')
            continue;
        read_pids(read_proc_file(prefix + entry->d_name + "/children"), found);
    }
    return found;
}

} // namespace

void reap_children_of_previous_image() {
    std::vector<pid_t> waiting = children();
    // 0 while a child runs; the pid once it is reaped now, -1 if it is not ours after all.
    std::erase_if(waiting, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
    if (waiting.empty())
        return;
    std::thread([waiting = std::move(waiting)] {
        for (pid_t pid : waiting)
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
    }).detach();
}

void end_process(int status) {
    log::flush();
    std::fflush(stdout);
    std::fflush(stderr);
    if (std::optional<ProcessImage> image = take_replacement()) {
        const int error = replace_image(*image);
        const std::string message =
            "cannot start the program again (" + image->program + "): " + os_error_text(error) + "\n";
        std::fwrite(message.data(), 1, message.size(), stderr);
        std::fflush(stderr);
        ::_exit(kReplaceFailureStatus);
    }
    ::_exit(status);
}

void fail_startup(std::string_view message) {
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fputc('\n', stderr);
    end_process(kStartupFailureStatus);
}

void replace_process_at_end(ProcessImage image) {
    std::lock_guard lock(replacement_mutex);
    replacement = std::move(image);
}

} // namespace zs
