#pragma once
// Runs test code as an ordinary user. The tests run as root in CI, and root ignores permission bits, so
// every case that needs the system to refuse something runs in a forked child that has given up root.
//
// The child is a copy of the test process: whatever `body` asserts with gtest is lost with it, so `body`
// returns a text that the parent checks.

#include "platform/core/error.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <sys/types.h>

namespace zs::testing {

enum class Account {
    Nobody,   // uid and gid 65534: no privileges, a user-database entry, a home
    Homeless, // a uid with no user-database entry, started without HOME and the XDG_* directory variables
};

uid_t account_uid(Account account);
gid_t account_gid(Account account);

// Runs `body` in a forked child as `account` and returns the text that `body` returned. Fails with a
// readable message when the child cannot switch accounts, throws or dies. When the tests themselves run
// as an ordinary user, Nobody runs as that user (permission bits apply already) and Homeless fails.
Result<std::string> run_as(Account account, const std::function<std::string()>& body);

// Hands `path` and everything below it to `account`; links are changed themselves, never followed. Use it
// on fixtures that root made, so that the child owns them and their modes alone decide what it may do.
Result<void> give_to(Account account, const std::filesystem::path& path);

} // namespace zs::testing
