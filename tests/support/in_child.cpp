/*
 * Forks a child that runs a function and sends its text back through a pipe, one status character
 * ahead of the text: 1 for a returned value, 0 for an exception. The parent collects bytes until
 * end of file or the deadline, kills a child that is late, reaps it, and only then judges the
 * outcome. The variant with a memory cap wraps the function and goes through the same fork, so
 * pipe, deadline and reaping exist once.
 */
#include "support/in_child.hpp"

#include "platform/core/unique_fd.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <fmt/format.h>
#include <fstream>
#include <poll.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zs::testing {

namespace {

// Takes the first field of statm, the current address space in pages, converts it to bytes and
// adds 2^30. With 50,000 pages of 4096 bytes the limit is 204,800,000 + 1,073,741,824 =
// 1,278,541,824 bytes. If statm cannot be read, no limit is set.
void limit_memory() {
#ifndef __SANITIZE_ADDRESS__ // the sanitizer reserves far more address space than it uses
    std::ifstream statm("/proc/self/statm");
    unsigned long long pages = 0;
    if (statm >> pages) {
        auto bytes = pages * static_cast<unsigned long long>(::sysconf(_SC_PAGESIZE)) + (1ULL << 30);
        rlimit limit{bytes, bytes};
        ::setrlimit(RLIMIT_AS, &limit);
    }
#endif
}

// Must not return: the child would otherwise run on into the parent's half of run_forked.
[[noreturn]] void run_child(const std::function<std::string()>& body, int out) {
    std::string report;
    try {
        report = "1" + body();
    } catch (const std::exception& e) {
        report = std::string("0") + e.what();
    } catch (...) {
        report = "0the child threw something that is not an exception";
    }
    // A write to a pipe may take only part of the data, so the rest is offered again until nothing
    // is left.
    std::string_view left = report;
    while (!left.empty()) {
        ssize_t written = ::write(out, left.data(), left.size());
        if (written < 0 && errno == EINTR)
            continue;
        // The parent sees status 3 and reports a failure, whatever part of the text did arrive.
        if (written <= 0)
            ::_exit(3);
        left.remove_prefix(static_cast<std::size_t>(written));
    }
    // _exit: the child must not run the test framework's exit work a second time.
    ::_exit(0);
}

} // namespace

Result<std::string> run_in_child(const std::function<std::string()>& body,
                                 std::chrono::milliseconds deadline) {
    return run_forked(
        [&body] {
            // This lambda runs after the fork, so the limit binds the child and leaves the test
            // process alone.
            limit_memory();
            try {
                return body();
            } catch (const std::exception& e) {
                // Thrown again so that run_child sends it as a failure; anything not derived from
                // std::exception passes on to its catch-all.
                throw std::runtime_error(std::string("the child threw: ") + e.what());
            }
        },
        deadline);
}

Result<std::string> run_forked(const std::function<std::string()>& body, std::chrono::milliseconds deadline) {
    int ends[2];
    // Close-on-exec keeps a program started by the body from holding the write end open and
    // delaying end of file.
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return fail_errno(errno);
    UniqueFd read_end(ends[0]);
    UniqueFd write_end(ends[1]);
    // Pending stdio output would be copied into the child and could be printed twice.
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid < 0)
        return fail_errno(errno);
    if (pid == 0) {
        read_end.reset();
        run_child(body, write_end.get());
    }
    // While the parent held a write end itself, read would never report end of file.
    write_end.reset();

    const auto end = std::chrono::steady_clock::now() + deadline;
    std::string report;
    bool finished = false;
    while (!finished) {
        // Rounded up, so that 0.4 ms left still waits 1 ms instead of counting as expired. Once
        // nothing is left poll is skipped, since a negative timeout would wait forever.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd ready{read_end.get(), POLLIN, 0};
        int polled = left.count() > 0 ? ::poll(&ready, 1, static_cast<int>(left.count())) : 0;
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            break;
        char buffer[4096];
        ssize_t got = ::read(read_end.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            finished = true;
        else
            report.append(buffer, static_cast<std::size_t>(got));
    }
    // Killing comes before waitpid, which would otherwise block on a child that hangs.
    if (!finished)
        ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Tested first, because the SIGKILL above would otherwise be reported as the cause.
    if (!finished)
        return fail_message(fmt::format("the child had not finished after {} ms", deadline.count()));
    if (WIFSIGNALED(status))
        return fail_message(fmt::format("the child was ended by signal {}", WTERMSIG(status)));
    // An empty report with status 0 means that the child exited without going through run_child to
    // its end.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || report.empty())
        return fail_message(fmt::format("the child exited with status {}", WEXITSTATUS(status)));
    // "1abc" returns "abc", "0boom" fails with "boom", and "1" alone is a success with an empty
    // text.
    if (report[0] != '1')
        return fail_message(report.substr(1));
    return report.substr(1);
}

} // namespace zs::testing
