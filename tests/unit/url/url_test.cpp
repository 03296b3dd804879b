/*
 * Checks which addresses the URL parser accepts, how it normalises and splits them, and which
 * errors it gives for the rest. A JSON table covers the broad behaviour, and hand-written cases
 * pin down root paths, absent against empty parts, user info and extreme input. One test passes in
 * a callback for international host names and records what it is asked. Each test parses its own
 * input, so no order between tests is needed.
 */
#include "platform/ipc/url.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace {

// gtest's fatal assertions cannot be used in a function that returns a value, so a missing file is
// only recorded here. The parse then throws on the unopened stream, which ends the calling test.
nlohmann::json load_cases(const char* name) {
    std::ifstream in(std::string(ZS_SOURCE_DIR) + "/tests/data/url/" + name);
    EXPECT_TRUE(in) << name;
    return nlohmann::json::parse(in);
}

// Every expectation comes from a reference parser (see tests/oracle); user info and non-ASCII hosts are
// refused here on purpose.
TEST(Url, AgreesWithTheReferenceParser) {
    auto cases = load_cases("url_parse_cases.json");
    ASSERT_GT(cases.size(), 100U);
    for (const auto& c : cases) {
        const auto input = c["input"].get<std::string>();
        auto url = zs::Url::parse(input);
        if (c.contains("error") || c.contains("refused")) {
            // The dereference in the message is evaluated only when the check fails, which is
            // exactly when url holds a value.
            EXPECT_FALSE(url) << "should be refused: " << input << " parsed as " << url->href();
            continue;
        }
        if (!url) {
            ADD_FAILURE() << "refused: " << input << ": " << url.error().message();
            continue;
        }
        EXPECT_EQ(url->href(), c["href"].get<std::string>()) << input;
        EXPECT_EQ(url->origin(), c["origin"].get<std::string>()) << input;
        EXPECT_EQ(url->host(), c["host"].get<std::string>()) << input;
    }
}

// The reference parser drops the path of a non-special URL whose only segment is ".."; the standard's
// path state leaves "/" as it does for special URLs.
TEST(Url, DoubleDotAtTheRootLeavesTheRootPath) {
    // A percent-encoded dot counts as a dot whatever the case of its hex digit, so "%2e%2E" acts
    // as "..". "zs:/.." has no host, which shows that the rule does not depend on one.
    for (const char* input : {"zs://h/..", "zs://h/%2e%2E", "zs:/..", "http://h/.."}) {
        auto url = zs::Url::parse(input);
        ASSERT_TRUE(url) << input;
        EXPECT_EQ(url->path(), "/") << input;
    }
}

TEST(Url, SplitsIntoComponents) {
    // Scheme and host are lower-cased and "a/.." cancels out. "%2f" stays encoded and does not
    // split the segment, which leaves "/b%2fc".
    auto url = zs::Url::parse("HTTPS://App.ZelkSolen.com:8443/a/../b%2fc?x=1&y#frag");
    ASSERT_TRUE(url) << url.error().message();
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->host(), "app.zelksolen.com");
    EXPECT_EQ(url->port(), 8443);
    EXPECT_EQ(url->path(), "/b%2fc");
    EXPECT_EQ(url->query(), "x=1&y");
    EXPECT_EQ(url->fragment(), "frag");

    // Port 80 is the default for http, so it is reported as no port at all.
    auto bare = zs::Url::parse("http://localhost:80");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->port(), std::nullopt);
    EXPECT_EQ(bare->path(), "/");
    EXPECT_EQ(bare->query(), std::nullopt);
    EXPECT_EQ(bare->fragment(), std::nullopt);

    // A bare "?" or "#" gives an empty string, while a missing one gives nullopt as above. The
    // empty path stays empty because the scheme is not special, whereas http turns it into "/".
    auto empty_query = zs::Url::parse("zs://localhost?#");
    ASSERT_TRUE(empty_query);
    EXPECT_TRUE(empty_query->has_host());
    EXPECT_EQ(empty_query->path(), "");
    EXPECT_EQ(empty_query->query(), "");
    EXPECT_EQ(empty_query->fragment(), "");

    // With no slash after the scheme, the rest is one opaque path without a leading "/".
    auto opaque = zs::Url::parse("about:blank");
    ASSERT_TRUE(opaque);
    EXPECT_FALSE(opaque->has_host());
    EXPECT_TRUE(opaque->has_opaque_path());
    EXPECT_EQ(opaque->path(), "blank");
}

TEST(Url, RefusesUserInfoWithAReadableError) {
    // The ":@" entry has an empty name and an empty password and is still refused, so user info
    // need not contain anything to count.
    for (const char* input :
         {"https://user@app.zelksolen.com/", "https://:@app.zelksolen.com/", "zs://u:p@localhost/"}) {
        auto url = zs::Url::parse(input);
        ASSERT_FALSE(url) << input;
        EXPECT_EQ(url.error().message(), "user info is not accepted");
    }
}

// Without a mapping internationalised names stay refused; with one, it is asked only about them, gets the
// decoded name, and its answer is judged as any host is.
TEST(Url, AskAMappingOnlyAboutInternationalNamesAndJudgeWhatItAnswers) {
    std::vector<std::string> asked;
    std::string answer;
    // The callback captures answer by reference, so assigning to it between parses changes the
    // next mapping.
    const zs::DomainToAscii to_ascii = [&](std::string_view domain) -> zs::Result<std::string> {
        asked.emplace_back(domain);
        return answer;
    };
    // The first host decodes to non-ASCII bytes, while the second is plain ASCII with an "xn--"
    // label. Each spelling has its own message.
    EXPECT_EQ(zs::Url::parse("https://m%C3%BCnchen.de/").error().message(),
              "non-ASCII host names are not supported");
    EXPECT_EQ(zs::Url::parse("https://xn--mnchen-3ya.de/").error().message(),
              "internationalised host names are not supported");

    EXPECT_EQ(zs::Url::parse("https://Example.com/", to_ascii)->host(), "example.com");
    EXPECT_TRUE(asked.empty());

    // The mixed-case answer shows that lower-casing also happens after the mapping.
    answer = "XN--Mnchen-3ya.de";
    EXPECT_EQ(zs::Url::parse("https://m%C3%BCnchen.de:443/", to_ascii)->href(), "https://xn--mnchen-3ya.de/");
    EXPECT_EQ(zs::Url::parse("https://www.XN--mnchen-3ya.de/", to_ascii)->host(), "xn--mnchen-3ya.de");
    EXPECT_EQ(asked, (std::vector<std::string>{"m\u00fcnchen.de", "www.XN--mnchen-3ya.de"}));
    EXPECT_FALSE(zs::Url::parse("file://m%C3%BCnchen.de/", to_ascii)) << "file hosts are not mapped";

    // Each answer is put through the normal host checks: a space, letters that are still
    // non-ASCII, nothing at all, and an address whose last part, 999, is above 255.
    for (const auto& [mapped, why] : std::vector<std::pair<std::string, std::string>>{
             {"a b.de", "forbidden character in host"},
             {"m\u00fcnchen.de", "non-ASCII host names are not supported"},
             {"", "empty host"},
             {"1.2.3.999", "invalid IPv4 address: out of range"}}) {
        answer = mapped;
        auto url = zs::Url::parse("https://\u00fc/", to_ascii);
        ASSERT_FALSE(url) << mapped;
        EXPECT_EQ(url.error().message(), why) << mapped;
    }
    answer = "1.2.3.4";
    EXPECT_EQ(zs::Url::parse("https://\u00fc/", to_ascii)->host(), "1.2.3.4");
}

TEST(Url, SurvivesHostileInput) {
    // The 200000-letter segment is removed by the ".." after it, so only the root path is left.
    const std::string long_path = "https://a.com/" + std::string(200000, 'a') + "/..";
    auto url = zs::Url::parse(long_path);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->path(), "/");
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    // The same 256 byte values, zero included, are accepted in an opaque path but refused as a
    // host.
    EXPECT_TRUE(zs::Url::parse("zs:" + bytes));
    EXPECT_FALSE(zs::Url::parse("https://" + bytes));
    // The explicit length is needed because a view made from the literal alone would stop at the
    // zero byte and be empty.
    EXPECT_FALSE(zs::Url::parse(std::string_view("\0", 1)));
    EXPECT_FALSE(zs::Url::parse("http://[" + std::string(10000, ':') + "]/"));
    EXPECT_FALSE(zs::Url::parse("http://" + std::string(10000, '9') + "/"));
}

} // namespace
