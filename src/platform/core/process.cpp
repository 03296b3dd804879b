#include "platform/core/process.hpp"

#include "platform/core/error.hpp"
#include "platform/core/logger.hpp"
#include "platform/core/unique_fd.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <linux/close_range.h>
#include <mutex>
#include <optional>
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

} // namespace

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
