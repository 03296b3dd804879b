// The end of the process, in forked children: by default it ends with the status asked for; once a
// replacement is set it runs that program in its place, with none of its descriptors and no signal
// blocked, and says why on standard error when it cannot.

#include "platform/core/process.hpp"
#include "support/temp_dir.hpp"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <sstream>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Ended {
    std::optional<int> status; // none when the child had to be killed at the deadline
    std::string errors;
};

// Runs `body`, which ends the process, in a forked child, with its standard error in a file.
Ended end_in_child(const std::function<void()>& body) {
    zs::testing::TempDir dir;
    const std::string errors = (dir / "stderr").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(err, STDERR_FILENO);
        body();
        ::_exit(99);
    }
    Ended ended;
    pollfd done{static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)), POLLIN, 0};
    if (done.fd < 0 || ::poll(&done, 1, 20'000) != 1)
        ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (done.fd >= 0)
        ::close(done.fd);
    if (WIFEXITED(status))
        ended.status = WEXITSTATUS(status);
    std::ostringstream text;
    text << std::ifstream(errors).rdbuf();
    ended.errors = text.str();
    return ended;
}

TEST(EndProcess, EndsWithTheStatusAskedFor) {
    EXPECT_EQ(end_in_child([] { zs::end_process(5); }).status, 5);
}

TEST(EndProcess, RunsTheReplacementInPlaceOfTheProcess) {
    const Ended ended = end_in_child([] {
        zs::replace_process_at_end(
            {.program = "/bin/sh", .argv = {"sh", "-c", "exit $(($1 + 40))", "sh", "2"}});
        zs::end_process(0);
    });
    EXPECT_EQ(ended.status, 42) << ended.errors;
}

// Checked by programs run directly: a shell would unblock signals itself.
TEST(EndProcess, TheReplacementGetsNoDescriptorOfTheProcess) {
    const Ended ended = end_in_child([] {
        // As a listening socket or a lock file would be: open, and not marked close-on-exec.
        ::dup2(::open("/dev/null", O_RDONLY), 57);
        zs::replace_process_at_end(
            {.program = "/usr/bin/test", .argv = {"test", "!", "-e", "/proc/self/fd/57"}});
        zs::end_process(1);
    });
    EXPECT_EQ(ended.status, 0) << ended.errors;
}

TEST(EndProcess, TheReplacementGetsNoBlockedSignalOfTheProcess) {
    const Ended ended = end_in_child([] {
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR1);
        ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
        zs::replace_process_at_end(
            {.program = "/bin/grep", .argv = {"grep", "-q", "^SigBlk:[[:space:]]*0*$", "/proc/self/status"}});
        zs::end_process(1);
    });
    EXPECT_EQ(ended.status, 0) << ended.errors;
}

TEST(EndProcess, AReplacementThatCannotRunEndsTheProcessSayingWhy) {
    const Ended ended = end_in_child([] {
        zs::replace_process_at_end({.program = "/nonexistent/zelk-solen", .argv = {"zelk-solen"}});
        zs::end_process(0);
    });
    EXPECT_EQ(ended.status, zs::kReplaceFailureStatus);
    EXPECT_EQ(ended.errors,
              "cannot start the program again (/nonexistent/zelk-solen): No such file or directory "
              "(os error 2)\n");
}

} // namespace
