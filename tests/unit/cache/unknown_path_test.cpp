/*
 * Runs the three cache commands where no home directory can be found and expects "unknown path"
 * from each. One test passes an empty environment, the other takes the environment of an account
 * that has no home.
 */
#include "app/cache/cache_size.hpp"
#include "app/cache/http_cache.hpp"
#include "app/cache/store_data.hpp"

#include "support/fake_runtime.hpp"
#include "support/unprivileged.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// What each of the three commands answers, as "ok" or its error text.
std::string answers(const zs::AppHandle& app) {
    // Generic, so that results with different value types can share it.
    auto text = [](const auto& result) { return result ? std::string("ok") : result.error().message(); };
    return text(app::cache::get_cache_size(app)) + " | " + text(app::cache::clear_app_store_data(app)) +
           " | " + text(app::cache::clear_http_cache_only_inner(app));
}

TEST(CacheCommands, FailWithUnknownPathWithoutAHome) {
    auto runtime = zs::testing::FakeRuntime::create(zs::PathEnvironment{});
    EXPECT_EQ(answers(runtime->handle()), "unknown path | unknown path | unknown path");
}

TEST(CacheCommands, FailWithUnknownPathForAnAccountWithoutAHome) {
    // Changing to another account needs root, so other users skip the test instead of failing it.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to switch to an account without a user-database entry";
    auto seen = zs::testing::run_as(zs::testing::Account::Homeless, [] {
        // The environment is read inside run_as; read outside, it would describe the account that
        // started the tests.
        auto runtime = zs::testing::FakeRuntime::create(zs::PathEnvironment::from_process());
        return answers(runtime->handle());
    });
    ASSERT_TRUE(seen) << seen.error().message();
    EXPECT_EQ(*seen, "unknown path | unknown path | unknown path");
}

} // namespace
