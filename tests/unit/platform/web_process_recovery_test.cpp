#include "platform/services/webview/web_process_recovery.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using zs::WebProcessEnd;
using zs::WebProcessRecovery;
using Action = WebProcessRecovery::Action;

struct Ending {
    std::chrono::seconds at; // since the first
    WebProcessEnd end = WebProcessEnd::Crashed;
};

struct RecoveryCase {
    const char* name;
    std::vector<Ending> endings;
    std::vector<Action> expected; // one per ending
};

void PrintTo(const RecoveryCase& c, std::ostream* out) {
    *out << c.name;
}

class Recovery : public ::testing::TestWithParam<RecoveryCase> {};

TEST_P(Recovery, DecidesEachEnding) {
    const RecoveryCase& c = GetParam();
    WebProcessRecovery recovery; // three reloads within a minute
    const auto start = WebProcessRecovery::Clock::now();
    std::vector<Action> actions;
    for (const Ending& ending : c.endings)
        actions.push_back(recovery.on_process_ended(ending.end, start + ending.at));
    EXPECT_EQ(actions, c.expected);
}

constexpr auto kCrash = WebProcessEnd::Crashed;
constexpr auto kMemory = WebProcessEnd::ExceededMemoryLimit;
constexpr auto kRequest = WebProcessEnd::TerminatedByRequest;
constexpr auto R = Action::Reload;
constexpr auto E = Action::ShowError;
constexpr auto N = Action::None;

INSTANTIATE_TEST_SUITE_P(
    Endings, Recovery,
    ::testing::Values(
        RecoveryCase{"ACrashReloads", {{0s, kCrash}}, {R}},
        RecoveryCase{"RunningOutOfMemoryReloads", {{0s, kMemory}}, {R}},
        RecoveryCase{"OurOwnTerminationIsLeftAlone", {{0s, kRequest}}, {N}},
        RecoveryCase{"TheFourthQuickEndShowsTheError",
                     {{0s, kCrash}, {5s, kMemory}, {10s, kCrash}, {15s, kCrash}},
                     {R, R, R, E}},
        RecoveryCase{"TheErrorStaysWhileTheEndsKeepComing",
                     {{0s}, {1s}, {2s}, {3s}, {30s}, {59s}},
                     {R, R, R, E, E, E}},
        RecoveryCase{
            "OwnTerminationsDoNotCount",
            {{0s, kRequest}, {1s, kRequest}, {2s, kRequest}, {3s, kCrash}, {4s, kCrash}, {5s, kCrash}},
            {N, N, N, R, R, R}},
        RecoveryCase{"EndsSpreadOverMinutesAllReload",
                     {{0s}, {25s}, {50s}, {75s}, {100s}, {125s}, {150s}},
                     {R, R, R, R, R, R, R}},
        RecoveryCase{"AQuietMinuteAfterTheErrorRenewsTheAllowance",
                     {{0s}, {1s}, {2s}, {3s}, {62s}, {63s}, {64s}, {65s}},
                     {R, R, R, E, R, R, R, E}},
        RecoveryCase{"ACrashDaysLaterReloadsAgain",
                     {{0s}, {1s}, {2s}, {3s}, {std::chrono::hours(72)}},
                     {R, R, R, E, R}},
        // The window slides: the first reload leaves it at 60 s, making room for exactly one more.
        RecoveryCase{"TheOldestReloadLeavesThePeriodFirst",
                     {{0s}, {30s}, {40s}, {59s}, {60s}, {61s}},
                     {R, R, R, E, R, E}}),
    [](const ::testing::TestParamInfo<RecoveryCase>& param) { return std::string(param.param.name); });

struct PageCase {
    const char* name;
    std::string (*address)(); // made in the test: one is 100 kB
    std::string shown;        // as the page's text holds it
};

void PrintTo(const PageCase& c, std::ostream* out) {
    *out << c.name;
}

class ErrorPage : public ::testing::TestWithParam<PageCase> {};

// The address is the page's, so it must stay text: nothing in it may open a tag, an attribute or a script.
TEST_P(ErrorPage, ShowsTheAddressAsText) {
    const std::string page = zs::web_process_error_page("Zelk Solen", GetParam().address());
    EXPECT_NE(page.find("<p class=\"address\">" + GetParam().shown + "</p>"), std::string::npos) << page;
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_NE(page.find("<title>The page stopped working \u2014 Zelk Solen</title>"), std::string::npos);
    EXPECT_NE(page.find("<h1>The page stopped working</h1>"), std::string::npos);
    EXPECT_NE(page.find("<a id=\"retry\" href=\"about:retry\">Try Again</a>"), std::string::npos);
    EXPECT_NE(page.find("content=\"default-src 'none'; style-src 'unsafe-inline'\""), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, ErrorPage,
    ::testing::Values(
        PageCase{"Plain", []() -> std::string { return "https://app.example/inbox?id=1"; },
                 "https://app.example/inbox?id=1"},
        PageCase{"Markup", []() -> std::string { return "https://x/\"><script>alert(1)</script>&amp;'"; },
                 "https://x/&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;&amp;amp;&#39;"},
        PageCase{"BracesStayLiteral", []() -> std::string { return "https://x/{product}{{}}"; },
                 "https://x/{product}{{}}"},
        PageCase{"IllFormedUtf8", []() -> std::string { return "https://x/\xff\xc3"; },
                 "https://x/\uFFFD\uFFFD"},
        PageCase{"LongIsShortened", []() -> std::string { return "https://x/" + std::string(100000, 'a'); },
                 "https://x/" + std::string(290, 'a') + "\u2026"},
        // Cut inside a two-byte character: the half left over is replaced, never passed on.
        PageCase{"CutInsideACharacter",
                 []() -> std::string { return "https://x/" + std::string(289, 'a') + "\u00e9\u00e9"; },
                 "https://x/" + std::string(289, 'a') + "\uFFFD\u2026"}),
    [](const ::testing::TestParamInfo<PageCase>& param) { return std::string(param.param.name); });

} // namespace
