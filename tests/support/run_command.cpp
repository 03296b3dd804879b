/*
 * Forks and executes a program with both output streams on one pipe, reads until end of file, then
 * reaps it. Reading comes before waiting, since a program that fills the pipe would otherwise
 * block forever.
 */
#include "support/run_command.hpp"

#include "platform/core/unique_fd.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zs::testing {

CommandResult run_command(const std::vector<std::string>& argv) {
    CommandResult result;
    int fds[2];
    // An empty argv would leave execvp without a program name; the result keeps its -1.
    if (argv.empty() || ::pipe2(fds, O_CLOEXEC) != 0)
        return result;
    UniqueFd read_end(fds[0]), write_end(fds[1]);
    std::vector<char*> args;
    // The pointers refer to argv's own strings, and execvp does not modify them.
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid < 0)
        return result;
    if (pid == 0) {
        ::dup2(write_end.get(), STDOUT_FILENO);
        ::dup2(write_end.get(), STDERR_FILENO);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    // Without this the read loop would never see end of file.
    write_end.reset();
    char buffer[4096];
    for (;;) {
        ssize_t count = ::read(read_end.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        result.output.append(buffer, static_cast<std::size_t>(count));
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program ended by a signal leaves -1 in place.
    if (WIFEXITED(status))
        result.exit_status = WEXITSTATUS(status);
    return result;
}

} // namespace zs::testing
