/*
 * Checks how URL patterns are compiled and matched, first against a JSON table of expected answers
 * and then with small hand-written cases. A pattern and an address are parsed separately, and both
 * must succeed before the match is asked for. Most hand-written cases go through one helper that
 * turns a failed parse into a test failure. The tests share no mutable state, so they can run in
 * any order.
 */
#include "platform/ipc/url_pattern.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

struct MatchCase {
    const char* pattern;
    const char* url;
    bool match;
};

// A failed parse records a failure and also returns false. A row that expects false therefore
// cannot pass just because its pattern or address was refused.
bool pattern_matches(std::string_view pattern, std::string_view address) {
    auto compiled = zs::UrlPattern::parse(pattern);
    auto url = zs::Url::parse(address);
    // gtest evaluates the streamed text only when the check fails, so error() is not called on a
    // successful result.
    EXPECT_TRUE(compiled) << compiled.error().message();
    EXPECT_TRUE(url) << address;
    return compiled && url && compiled->matches(*url);
}

// Taking the array by reference lets N be deduced, so a new row in a table is run without a count
// to update.
template <std::size_t N>
void expect_matches(const MatchCase (&cases)[N]) {
    for (const auto& c : cases)
        EXPECT_EQ(pattern_matches(c.pattern, c.url), c.match) << c.pattern << " " << c.url;
}

// Expected answers come from a reference implementation of the pattern standard, with the search and
// hash departures and the "/" path departure applied to its reading of each pattern (tests/oracle).
TEST(UrlPattern, AgreesWithTheReferenceImplementation) {
    std::ifstream in(std::string(ZS_SOURCE_DIR) + "/tests/data/url/url_pattern_cases.json");
    ASSERT_TRUE(in);
    auto cases = nlohmann::json::parse(in);
    // An empty or cut-down table would let the loop pass without checking much, so its size is
    // tested first.
    ASSERT_GT(cases.size(), 1000U);
    std::string current;
    // The optional is filled only when a row's pattern differs from current, which starts empty.
    // The first row must therefore have a non-empty pattern, or the dereferences below would have
    // no value.
    std::optional<zs::Result<zs::UrlPattern>> pattern;
    for (const auto& c : cases) {
        const auto source = c["pattern"].get<std::string>();
        // Neighbouring rows with the same pattern share one compiled form: rows A, A, B parse
        // twice, not three times. Row order changes the work done but not the answers.
        if (source != current) {
            current = source;
            pattern = zs::UrlPattern::parse(source);
        }
        // The star unwraps the optional, and the truth test then applies to the Result inside it.
        if (c.contains("error")) {
            EXPECT_FALSE(*pattern) << "should be refused: " << source;
            continue;
        }
        // Moving on to the next row lets one run report every wrongly refused pattern.
        if (!*pattern) {
            ADD_FAILURE() << (*pattern).error().message();
            continue;
        }
        const auto address = c["url"].get<std::string>();
        auto url = zs::Url::parse(address);
        if (c.contains("url_error") || c.contains("refused")) {
            EXPECT_FALSE(url) << "should be refused: " << address;
            continue;
        }
        // This one stops the whole test, because the next line dereferences url.
        ASSERT_TRUE(url) << address << ": " << url.error().message();
        EXPECT_EQ((*pattern)->matches(*url), c["match"].get<bool>()) << source << " against " << address;
    }
}

// A search or hash that is missing or empty, as in "/?#", sets no condition, and neither does a
// path of just "/". What is written must match, so "?q=1" refuses "?q=2". A missing port is not a
// wildcard: it refuses 444.
TEST(UrlPattern, OmittedSearchHashAndRootPathMatchAnything) {
    const MatchCase cases[] = {
        {"https://app.zelksolen.com", "https://app.zelksolen.com/deep/path?q=1#f", true},
        {"https://app.zelksolen.com/", "https://app.zelksolen.com/deep/path?q=1#f", true},
        {"https://app.zelksolen.com/?#", "https://app.zelksolen.com/deep?q#f", true},
        {"https://app.zelksolen.com/x", "https://app.zelksolen.com/x?q=1#f", true},
        {"https://app.zelksolen.com/x", "https://app.zelksolen.com/y", false},
        {"https://app.zelksolen.com/x?q=1", "https://app.zelksolen.com/x?q=2", false},
        {"https://app.zelksolen.com/x?q=1", "https://app.zelksolen.com/x?q=1#f", true},
        {"https://app.zelksolen.com", "https://app.zelksolen.com:444/", false},
    };
    expect_matches(cases);
}

// Where the reference implementation departs from the standard's algorithms, the standard holds.
TEST(UrlPattern, FollowsTheStandardWhereTheReferenceDiffers) {
    // The fixed "/" and the wildcard's own "/" prefix are both required.
    EXPECT_TRUE(pattern_matches("https://a.com//*", "https://a.com//x"));
    EXPECT_FALSE(pattern_matches("https://a.com//*", "https://a.com/x"));
    // A non-special URL's host keeps its case, so it is not the lower-cased pattern host.
    EXPECT_FALSE(pattern_matches("zs://localhost/*", "zs://LocalHost/x"));
    // A wildcard host accepts the same URL, which shows that letter case alone caused the refusal
    // above.
    EXPECT_TRUE(pattern_matches("zs://*/*", "zs://LocalHost/x"));
}

TEST(UrlPattern, RefusesSyntaxItDoesNotSupport) {
    for (const char* source :
         {"https://a.com/(foo)", "https://a.com/{x}?", "https://a.com/:id?", "https://a.com/*+",
          "https://a.com/:id*", "https://a.com/*?q=1", "https://a.com/\\", "https://a.com/:n\xC3\xA9",
          "https://a.com/\xC3", "https://a.com/:"}) {
        auto pattern = zs::UrlPattern::parse(source);
        ASSERT_FALSE(pattern) << source;
        // The error must quote the pattern byte for byte, even the one that is not valid UTF-8.
        EXPECT_NE(pattern.error().message().find(source), std::string::npos) << pattern.error().message();
    }
}

TEST(UrlPattern, CopiesAndMovesKeepTheCompiledForm) {
    auto parsed = zs::UrlPattern::parse("https://*.example.com/app/*");
    ASSERT_TRUE(parsed);
    zs::UrlPattern copy = *parsed;
    zs::UrlPattern moved = std::move(*parsed);
    auto other = zs::UrlPattern::parse("http://localhost:*/*");
    ASSERT_TRUE(other);
    // Assigning over the copy must replace its compiled form as well as its source text. The
    // checks below test both, and that moved is unaffected.
    copy = *other;
    auto url = zs::Url::parse("https://a.example.com/app/x");
    ASSERT_TRUE(url);
    EXPECT_TRUE(moved.matches(*url));
    EXPECT_EQ(moved.source(), "https://*.example.com/app/*");
    EXPECT_FALSE(copy.matches(*url));
    EXPECT_EQ(copy.source(), "http://localhost:*/*");
}

TEST(UrlPattern, ManyWildcardsStayLinear) {
    // Backtracking would take exponential time here; the matcher walks the text once. Both sizes, as
    // short patterns and long ones are matched differently.
    for (int wildcards : {30, 200}) {
        std::string source = "https://a.com/";
        for (int i = 0; i < wildcards; ++i)
            source += "*a";
        source += "b";
        auto pattern = zs::UrlPattern::parse(source);
        ASSERT_TRUE(pattern) << pattern.error().message();
        // With 30 repeats the pattern needs at least 30 letters a before the final b. This path
        // has 29, one short.
        auto too_few = zs::Url::parse("https://a.com/" +
                                      std::string(static_cast<std::size_t>(wildcards) - 1, 'a') + "b");
        auto miss = zs::Url::parse("https://a.com/" + std::string(5000, 'a'));
        auto hit = zs::Url::parse("https://a.com/" + std::string(5000, 'a') + "b");
        ASSERT_TRUE(too_few && miss && hit);
        EXPECT_FALSE(pattern->matches(*too_few)) << wildcards;
        EXPECT_FALSE(pattern->matches(*miss)) << wildcards;
        EXPECT_TRUE(pattern->matches(*hit)) << wildcards;
    }
}

// A named group needs at least one character and stops at the separator of its part, a dot in the
// host and a slash in the path. So ":sub" refuses "a.b", and ":page" refuses both "p/q" and the
// empty segment in "/app//x".
TEST(UrlPattern, NamedGroupsStayWithinTheirSegment) {
    const MatchCase cases[] = {
        {"https://:sub.example.com/app/:page/x", "https://a.example.com/app/p/x", true},
        {"https://:sub.example.com/app/:page/x", "https://a.b.example.com/app/p/x", false},
        {"https://:sub.example.com/app/:page/x", "https://a.example.com/app/p/q/x", false},
        {"https://:sub.example.com/app/:page/x", "https://a.example.com/app//x", false},
        {"https://a.com/:one/:two/:three/:four/end", "https://a.com/1/2/3/4/end", true},
        {"https://a.com/:one/:two/:three/:four/end", "https://a.com/1/2/3/end", false},
    };
    expect_matches(cases);
}

} // namespace
