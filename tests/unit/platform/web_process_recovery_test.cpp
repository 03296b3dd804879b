#include "platform/services/webview/web_process_recovery.hpp"
#include "support/case_text.hpp"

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
    std::string shown;        // the host line as the page's text holds it; empty: no host line
};

void PrintTo(const PageCase& c, std::ostream* out) {
    *out << c.name;
}

struct PageKind {
    const char* name;
    std::string (*page)(std::string_view product_name, std::string_view address);
    std::string heading;
};

const PageKind kPageKinds[] = {
    {"Crash", zs::web_process_error_page, "The page stopped working"},
    {"LoadFailure", zs::load_error_page, "Can\u2019t connect"},
};

class ErrorPage : public ::testing::TestWithParam<PageCase> {};

// The address is the page's: only its host is shown, and as text, so nothing in it may open a tag, an
// attribute or a script, and nothing past the host (path, query, user info) reaches the page.
TEST_P(ErrorPage, ShowsOnlyTheHostAsText) {
    for (const PageKind& kind : kPageKinds) {
        SCOPED_TRACE(kind.name);
        const std::string page = kind.page("Zelk <Solen>", GetParam().address());
        if (GetParam().shown.empty())
            EXPECT_EQ(page.find("class=\"host\""), std::string::npos) << page;
        else
            EXPECT_NE(page.find("<p class=\"host\">" + GetParam().shown + "</p>"), std::string::npos) << page;
        EXPECT_EQ(page.find("secret"), std::string::npos) << page;
        EXPECT_EQ(page.find("<script"), std::string::npos);
        EXPECT_EQ(page.find("<Solen>"), std::string::npos);
        EXPECT_NE(page.find("<title>" + kind.heading + " \u2014 Zelk &lt;Solen&gt;</title>"),
                  std::string::npos)
            << page;
        EXPECT_NE(page.find("<p class=\"product\">Zelk &lt;Solen&gt;</p>"), std::string::npos);
        EXPECT_NE(page.find("<h1>" + kind.heading + "</h1>"), std::string::npos);
        // Focused when the page opens, so Enter retries.
        EXPECT_NE(page.find("<a id=\"retry\" href=\"about:retry\" autofocus>Try Again</a>"),
                  std::string::npos);
        EXPECT_NE(page.find("content=\"default-src 'none'; style-src 'unsafe-inline'\""), std::string::npos);
        EXPECT_NE(page.find("@media (prefers-color-scheme: dark)"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, ErrorPage,
    ::testing::Values(
        PageCase{"PathQueryAndFragmentAreLeftOut",
                 []() -> std::string { return "https://app.example/inbox/secret?secret=1#secret"; },
                 "app.example"},
        PageCase{"PortIsLeftOut", []() -> std::string { return "http://localhost:8080/secret"; },
                 "localhost"},
        PageCase{"UserInfoIsLeftOut", []() -> std::string { return "https://secret:secret@app.example/"; },
                 ""},
        PageCase{"MarkupInAnOpaqueHost", []() -> std::string { return "zs-x://a&b'c\"e/secret"; },
                 "a&amp;b&#39;c&quot;e"},
        PageCase{"NoHostShowsNoHostLine", []() -> std::string { return "file:///home/secret/_setup.html"; },
                 ""},
        PageCase{"NotAnAddressShowsNoHostLine", []() -> std::string { return "<script>secret"; }, ""},
        PageCase{"LongHostIsShortened",
                 []() -> std::string { return "zs-x://" + std::string(100000, 'a') + "/secret"; },
                 std::string(300, 'a') + "\u2026"}),
    [](const ::testing::TestParamInfo<PageCase>& param) { return std::string(param.param.name); });

using LoadAction = zs::LoadErrorRecovery::Action;
using zs::LoadFailure;

struct LoadEvent {
    enum Kind { Fail, Network, Loading } kind;
    LoadFailure failure = LoadFailure::Failed; // for Fail
    bool available = true;                     // for Network
    std::chrono::seconds at{};
};

struct LoadCase {
    const char* name;
    std::vector<LoadEvent> events;
    std::vector<LoadAction> expected; // one per Fail and Network event
};

void PrintTo(const LoadCase& c, std::ostream* out) {
    *out << c.name;
}

class LoadErrors : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadErrors, DecidesEachEvent) {
    zs::LoadErrorRecovery recovery; // three network reloads within a minute
    const auto start = zs::LoadErrorRecovery::Clock::now();
    std::vector<LoadAction> actions;
    for (const LoadEvent& event : GetParam().events) {
        if (event.kind == LoadEvent::Fail)
            actions.push_back(recovery.on_load_failed(event.failure));
        else if (event.kind == LoadEvent::Network)
            actions.push_back(recovery.on_network_changed(event.available, start + event.at));
        else
            recovery.on_page_loading();
    }
    EXPECT_EQ(actions, GetParam().expected);
}

const LoadEvent kFailed{LoadEvent::Fail};
const LoadEvent kCancelled{LoadEvent::Fail, LoadFailure::Cancelled};
const LoadEvent kInterrupted{LoadEvent::Fail, LoadFailure::InterruptedByPolicy};
const LoadEvent kLoading{LoadEvent::Loading};
LoadEvent up(std::chrono::seconds at) {
    return {LoadEvent::Network, LoadFailure::Failed, true, at};
}
LoadEvent down(std::chrono::seconds at) {
    return {LoadEvent::Network, LoadFailure::Failed, false, at};
}
constexpr auto Show = LoadAction::ShowError;
constexpr auto Load = LoadAction::Reload;
constexpr auto Nothing = LoadAction::None;

INSTANTIATE_TEST_SUITE_P(
    Events, LoadErrors,
    ::testing::Values(
        LoadCase{"AFailedLoadShowsTheErrorAndTheNetworksReturnReloads", {kFailed, up(0s)}, {Show, Load}},
        LoadCase{"CancelledAndInterruptedLoadsChangeNothing",
                 {kCancelled, kInterrupted, up(0s)},
                 {Nothing, Nothing, Nothing}},
        LoadCase{"TheNetworkGoingAwayDoesNotReload", {kFailed, down(0s), up(5s)}, {Show, Nothing, Load}},
        LoadCase{"ThePageShowingNeedsNoReload", {up(0s), down(1s), up(2s)}, {Nothing, Nothing, Nothing}},
        LoadCase{"OneReloadPerFailure", {kFailed, up(0s), up(1s)}, {Show, Load, Nothing}},
        LoadCase{"ARetryTakesTheErrorPageAway", {kFailed, kLoading, up(0s)}, {Show, Nothing}},
        // A network that flaps while the server stays down reloads three times a minute, not forever.
        LoadCase{"FlappingIsBoundedByTheAllowance",
                 {kFailed, up(0s), kFailed, up(1s), kFailed, up(2s), kFailed, up(3s), up(30s), up(61s)},
                 {Show, Load, Show, Load, Show, Load, Show, Nothing, Nothing, Load}}),
    [](const ::testing::TestParamInfo<LoadCase>& param) { return std::string(param.param.name); });

} // namespace
