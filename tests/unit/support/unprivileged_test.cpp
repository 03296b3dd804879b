/*
 * Checks that a callable can run in a child process under another account and hand its string
 * back, or an error if the child throws or dies. File permissions and the lookup of a per-user
 * directory serve as evidence that the identity really changed. Results that depend on switching
 * accounts are checked only when the tests run as root.
 */
#include "support/unprivileged.hpp"

#include "platform/fs/paths.hpp"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdexcept>
#include <unistd.h>

namespace {

using zs::testing::Account;
using zs::testing::run_as;

TEST(RunAs, NobodyIsRefusedWhatOnlyItsOwnerMayRead) {
    // mkdtemp overwrites the X's in place, so this has to be a writable array.
    char dir_template[] = "/tmp/zs-unprivileged-XXXXXX";
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    // mkdtemp creates the directory with mode 0700. The chmod that follows lets another account
    // pass through it; without that, "given" would be refused as well.
    std::filesystem::path dir = dir_template;
    ::chmod(dir.c_str(), 0755);
    for (const char* name : {"secret", "given"}) {
        int fd = ::open((dir / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    ASSERT_TRUE(zs::testing::give_to(Account::Nobody, dir / "given"));

    auto seen = run_as(Account::Nobody, [&] {
        auto opens = [](const std::filesystem::path& p) {
            int f = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
            std::string result = f >= 0 ? "opened" : zs::os_error_text(errno);
            if (f >= 0)
                ::close(f);
            return result;
        };
        return std::to_string(::geteuid()) + " " + opens(dir / "secret") + " / " + opens(dir / "given");
    });
    // Removed before the assertions, because a failing ASSERT returns from the test at once.
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(seen) << seen.error().message();
    if (::geteuid() == 0) {
        EXPECT_EQ(*seen, "65534 Permission denied (os error 13) / opened");
    }
}

TEST(RunAs, HomelessAccountResolvesNoPerUserDirectory) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to switch to an account without a user-database entry";
    auto seen = run_as(Account::Homeless, [] {
        // The environment is read inside the callable, so it is that of the child under the
        // switched account.
        zs::PathService paths("com.zelksolen.desktop", zs::PathEnvironment::from_process());
        auto data = paths.app_data_dir();
        return data ? data->string() : data.error().message();
    });
    ASSERT_TRUE(seen) << seen.error().message();
    EXPECT_EQ(*seen, "unknown path");
}

TEST(RunAs, ReportsAChildThatThrowsOrDies) {
    auto threw = run_as(Account::Nobody, []() -> std::string { throw std::runtime_error("fixture broke"); });
    ASSERT_FALSE(threw);
    EXPECT_EQ(threw.error().message(), "fixture broke");

    auto died = run_as(Account::Nobody, []() -> std::string {
        // A handler inherited from the parent could end the child differently; the default action
        // makes abort finish it with SIGABRT, signal 6.
        std::signal(SIGABRT, SIG_DFL);
        std::abort();
    });
    ASSERT_FALSE(died);
    EXPECT_EQ(died.error().message(), "the child was ended by signal 6");
}

} // namespace
