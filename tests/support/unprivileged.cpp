/*
 * Runs a function in a forked child that first gives up root, and hands fixtures to the account it
 * will run as. The user and group ids come from the same two functions in both cases, so the owner
 * of the files and the identity of the child agree.
 */
#include "support/unprivileged.hpp"

#include "support/in_child.hpp"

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

// The static keeps the first answer for the life of the process, and a forked child inherits it.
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

// The child's side: give up root for `account`; throws what went wrong.
void switch_to(Account account) {
    // Groups and gid are changed before the uid, because giving up the root uid takes away the
    // right to change them. Real, effective and saved ids are all set, so root cannot be regained
    // from a saved id.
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
}

} // namespace

uid_t account_uid(Account account) {
    return account == Account::Nobody ? nobody : unlisted_uid();
}

gid_t account_gid(Account account) {
    // The number of the unlisted uid serves as the gid as well.
    return account == Account::Nobody ? nobody : static_cast<gid_t>(unlisted_uid());
}

Result<std::string> run_as(Account account, const std::function<std::string()>& body) {
    account_uid(account); // look the uid up before forking, not in the child
    return run_forked(
        [&] {
            // Runs before the body; what it throws reaches the caller as a failed result through
            // run_forked.
            switch_to(account);
            return body();
        },
        std::chrono::minutes(10));
}

Result<void> give_to(Account account, const std::filesystem::path& path) {
    // Without root, run_as keeps the current user for Nobody, so the files can stay as they are.
    if (::geteuid() != 0)
        return {};
    auto change = [&](const std::filesystem::path& p) -> Result<void> {
        if (::lchown(p.c_str(), account_uid(account), account_gid(account)) != 0)
            return fail_errno(errno);
        return {};
    };
    // The iterator below yields only what lies under path, so path itself is changed here.
    if (auto changed = change(path); !changed)
        return changed;
    // symlink_status does not follow links, so a link to a directory stops here and its target is
    // not walked.
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(path)))
        return {};
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(path, error), end; !error && it != end;
         it.increment(error)) {
        if (auto changed = change(it->path()); !changed)
            return changed;
    }
    // A failed increment ends the loop, so the error has to be looked at afterwards.
    if (error)
        return fail_message(error.message());
    return {};
}

} // namespace zs::testing
