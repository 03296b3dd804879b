#include "support/unprivileged.hpp"

#include "platform/unique_fd.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <fmt/format.h>
#include <grp.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace zs::testing {

namespace {

constexpr uid_t nobody = 65534;

uid_t unlisted_uid() {
    // Far above any account a system hands out; step on if one happens to exist.
    static const uid_t uid = [] {
        uid_t candidate = 2'000'000'000;
        while (::getpwuid(candidate) != nullptr)
            ++candidate;
        return candidate;
    }();
    return uid;
}

// The child's side: switch accounts, run the body, write a status byte and the text, never return.
[[noreturn]] void run_child(Account account, const std::function<std::string()>& body, int out) {
    std::string report;
    try {
        if (::geteuid() == 0) {
            gid_t gid = account_gid(account);
            uid_t uid = account_uid(account);
            if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
                ::setresuid(uid, uid, uid) != 0)
                throw std::runtime_error("cannot switch accounts: " + os_error_text(errno));
        } else if (account == Account::Homeless) {
            throw std::runtime_error("only root can become an account without a user-database entry");
        }
        if (account == Account::Homeless) {
            for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                                     "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
                ::unsetenv(name);
        }
        report = "1" + body();
    } catch (const std::exception& e) {
        report = std::string("0") + e.what();
    } catch (...) {
        report = "0the child threw something that is not an exception";
    }
    const char* data = report.data();
    std::size_t left = report.size();
    while (left > 0) {
        ssize_t written = ::write(out, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            ::_exit(3);
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    // _exit: the child must not run the test framework's exit work a second time.
    ::_exit(0);
}

} // namespace

uid_t account_uid(Account account) {
    return account == Account::Nobody ? nobody : unlisted_uid();
}

gid_t account_gid(Account account) {
    return account == Account::Nobody ? nobody : static_cast<gid_t>(unlisted_uid());
}

Result<std::string> run_as(Account account, const std::function<std::string()>& body) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return fail_errno(errno);
    UniqueFd read_end(ends[0]);
    UniqueFd write_end(ends[1]);
    account_uid(account); // look the uid up before forking, not in the child
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid < 0)
        return fail_errno(errno);
    if (pid == 0) {
        read_end.reset();
        run_child(account, body, write_end.get());
    }
    write_end.reset();

    std::string report;
    char buffer[4096];
    for (;;) {
        ssize_t got = ::read(read_end.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        report.append(buffer, static_cast<std::size_t>(got));
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status))
        return fail_message(fmt::format("the child was ended by signal {}", WTERMSIG(status)));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || report.empty())
        return fail_message(fmt::format("the child exited with status {}", WEXITSTATUS(status)));
    if (report[0] != '1')
        return fail_message(report.substr(1));
    return report.substr(1);
}

Result<void> give_to(Account account, const std::filesystem::path& path) {
    if (::geteuid() != 0)
        return {};
    auto change = [&](const std::filesystem::path& p) -> Result<void> {
        if (::lchown(p.c_str(), account_uid(account), account_gid(account)) != 0)
            return fail_errno(errno);
        return {};
    };
    if (auto changed = change(path); !changed)
        return changed;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(path)))
        return {};
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(path, error), end; !error && it != end;
         it.increment(error)) {
        if (auto changed = change(it->path()); !changed)
            return changed;
    }
    if (error)
        return fail_message(error.message());
    return {};
}

} // namespace zs::testing
