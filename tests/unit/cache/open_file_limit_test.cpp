/*
 * Checks that raising the open file limit brings the soft limit up to the hard one.
 */
#include "app/cache/open_file_limit.hpp"

#include "fixture.hpp"

#include <gtest/gtest.h>

namespace {

TEST(RaiseOpenFileLimit, LiftsTheSoftLimitToTheHardOne) {
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    // Lowering first leaves something to raise even where both limits are already equal.
    cache_test::OpenFileLimit lowered(64); // restores the limit afterwards
    auto raised = app::cache::raise_open_file_limit();
    ASSERT_TRUE(raised) << raised.error().message();
    EXPECT_EQ(*raised, before.rlim_max);
    struct rlimit now {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
    EXPECT_EQ(now.rlim_cur, before.rlim_max);
}

} // namespace
