/*
 * Parses version strings and checks the parts, the refusals with their error text, and the
 * ordering of parsed versions under semantic versioning.
 */
#include "platform/core/semver.hpp"

#include <gtest/gtest.h>

namespace {

TEST(SemVer, ParsesAllParts) {
    auto v = zs::SemVer::parse("1.20.3-rc.1+build.5");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->major, 1u);
    EXPECT_EQ(v->minor, 20u);
    EXPECT_EQ(v->patch, 3u);
    EXPECT_EQ(v->pre, "rc.1");
    EXPECT_EQ(v->build, "build.5");
    EXPECT_EQ(v->to_string(), "1.20.3-rc.1+build.5");
}

TEST(SemVer, RefusesMalformedVersions) {
    // The last entry is 2 to the power of 64, one more than an unsigned 64-bit number holds;
    // 1.0.0-01 fails for the leading zero in a numeric identifier.
    for (const char* bad :
         {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.00.0", "v1.0.0", "1.0.0-", "1.0.0+", "1.0.0-01",
          "1.0.0-a..b", "1.0.0-é", "-1.0.0", "1.0.x", " 1.0.0", "18446744073709551616.0.0"}) {
        auto v = zs::SemVer::parse(bad);
        ASSERT_FALSE(v) << bad;
        EXPECT_NE(v.error().message().find("invalid semantic version"), std::string::npos);
    }
}

TEST(SemVer, PrecedenceOrder) {
    const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                               "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                               "1.0.0-rc.1",  "1.0.0",         "1.0.1",
                               "1.1.0",       "2.0.0",         "10.0.0"};
    // Only neighbours are compared. beta.2 before beta.11 shows that numeric identifiers compare
    // as numbers, not as text.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i)
        EXPECT_LT(*zs::SemVer::parse(ascending[i]), *zs::SemVer::parse(ascending[i + 1]))
            << ascending[i] << " < " << ascending[i + 1];
    // Build metadata takes no part in equality.
    EXPECT_EQ(*zs::SemVer::parse("1.0.0+a"), *zs::SemVer::parse("1.0.0+b"));
}

} // namespace
