/*
 * Checks that glob patterns match whole labels, case-sensitively, with * for any run and ? for
 * exactly one character, and that unsupported syntax is refused when parsed.
 */
#include "platform/ipc/glob_pattern.hpp"

#include <gtest/gtest.h>

namespace {

TEST(GlobPattern, MatchesLabels) {
    // The last case has no b to find: trying each placement of five a's among 200 would mean about
    // 2.5 billion attempts. The string must outlive the table, which keeps only its c_str()
    // pointer.
    const std::string many_a(200, 'a');
    const struct {
        const char* pattern;
        const char* label;
        bool matches;
    } cases[] = {
        {"main", "main", true},
        {"main", "mai", false},
        {"main", "mainx", false},
        {"main", "Main", false},
        {"main", "", false},
        {"", "", true},
        {"*", "", true},
        {"*", "anything", true},
        {"m*", "main", true},
        {"*n", "main", true},
        {"*x", "main", false},
        {"?ain", "main", true},
        {"?ain", "ain", false},
        {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false},
        {"a*b*c", "abcbc", true},
        {"**", "x", true},
        {"setup-*", "setup-2", true},
        {"*a*a*a*a*a*b", many_a.c_str(), false},
    };
    for (const auto& c : cases) {
        auto pattern = zs::GlobPattern::parse(c.pattern);
        ASSERT_TRUE(pattern) << c.pattern;
        EXPECT_EQ(pattern->matches(c.label), c.matches) << c.pattern << " ~ " << c.label;
        EXPECT_EQ(pattern->source(), c.pattern);
    }
}

TEST(GlobPattern, RefusesSyntaxItDoesNotSupport) {
    for (const char* bad : {"[ma]in", "ma]in", "{main,setup}", "ma\\in"}) {
        auto pattern = zs::GlobPattern::parse(bad);
        ASSERT_FALSE(pattern) << bad;
        // The message must quote the pattern, so a bad entry can be found.
        EXPECT_NE(pattern.error().message().find(bad), std::string::npos);
    }
}

} // namespace
