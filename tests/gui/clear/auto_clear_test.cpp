// The automatic clearing task in the running program: a settings file that is due when the task's first
// round comes, a minute after start, is carried out in that round.

#include "program.hpp"
#include "workspace_page.hpp"

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zs::gui::describe;
using zs::gui::eventually;
using zs::gui::holds_nothing;
using zs::gui::occurrences;
using zs::gui::PageReport;
using zs::gui::Program;
using zs::gui::TestHome;
using zs::gui::WorkspacePage;

constexpr const char* kOldTime = "2020-01-01T00:00:00+00:00";

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

fs::path settings_file(const TestHome& home) {
    return home.app_data_dir() / "cache-settings.json";
}

void write_settings(const TestHome& home, const std::string& type) {
    std::ofstream(settings_file(home)) << nlohmann::json{{"auto_clear_enabled", true},
                                                         {"auto_clear_interval_hours", 24},
                                                         {"auto_clear_type", type},
                                                         {"last_auto_cleared_at", kOldTime}};
}

// The files under `dir` that hold `bytes`, the directory's own listing when none does.
std::vector<fs::path> files_holding(const fs::path& dir, const std::string& bytes) {
    std::vector<fs::path> found;
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(dir, ignored))
        if (entry.is_regular_file(ignored) && read_file(entry.path()).find(bytes) != std::string::npos)
            found.push_back(entry.path());
    return found;
}

std::string listing(const fs::path& dir) {
    std::string names;
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(dir, ignored))
        names += entry.path().string() + "\n";
    return names;
}

// The round's record, and the settings file it rewrote: the same settings with the time of the round.
void expect_one_round_recorded(Program& program, const TestHome& home, const std::string& type) {
    const std::string record = "[INFO][app_lib::cache] Auto-cleared cache (type: " + type + ")";
    ASSERT_TRUE(eventually([&] { return program.output().find(record) != std::string::npos; }, 90s))
        << program.output() << program.errors();
    EXPECT_EQ(occurrences(program.output(), "Auto-cleared cache"), 1u) << program.output();
    auto settings = nlohmann::json::parse(read_file(settings_file(home)), nullptr, false);
    ASSERT_TRUE(settings.is_object()) << read_file(settings_file(home));
    EXPECT_EQ(settings["auto_clear_type"], type);
    EXPECT_EQ(settings["auto_clear_interval_hours"], 24);
    const std::string time = settings["last_auto_cleared_at"].get<std::string>();
    EXPECT_NE(time, kOldTime);
    EXPECT_TRUE(time.ends_with("+00:00")) << time;
}

TEST(AutoClearInTheProgram, TypeAllDueNowClearsCookieLocalStorageAndCachedResponseInOneRound) {
    TestHome home;
    WorkspacePage page(WorkspacePage::Checking::EverySecond);
    Program program(home, "all", {{"ZS_TEST_MAIN_URL", page.url("/")}});
    ASSERT_TRUE(page.stored_everything(program));

    write_settings(home, "all");
    expect_one_round_recorded(program, home, "all");
    // The page reloads every second; the removal follows the round on the main thread.
    auto cleared = page.wait_for_report(holds_nothing, 30s);
    EXPECT_TRUE(cleared && holds_nothing(*cleared)) << describe(cleared);
    EXPECT_TRUE(program.running()) << program.errors();
}

TEST(AutoClearInTheProgram, OtherTypeDueNowEmptiesTheHttpCacheAndKeepsCookieAndLocalStorage) {
    TestHome home;
    WorkspacePage page(WorkspacePage::Checking::Once);
    const fs::path webkit_cache = home.path() / ".cache/com.zelksolen.desktop/WebKit";
    {
        Program program(home, "http_cache", {{"ZS_TEST_MAIN_URL", page.url("/")}});
        ASSERT_TRUE(page.stored_everything(program));
        // The response is written to the disk cache a moment after it was fetched.
        ASSERT_TRUE(eventually([&] {
            return !files_holding(webkit_cache, "a response worth keeping").empty();
        })) << listing(webkit_cache);

        write_settings(home, "http_cache");
        expect_one_round_recorded(program, home, "http_cache");
        EXPECT_TRUE(fs::is_directory(webkit_cache));
        EXPECT_TRUE(fs::is_empty(webkit_cache)) << listing(webkit_cache);
        program.signal(SIGTERM);
        EXPECT_EQ(program.wait(30s), 0) << program.errors();
    }

    // A new start finds the cookie and the stored item, but has to fetch the response again.
    Program again(home, "again", {{"ZS_TEST_MAIN_URL", page.url("/check")}});
    auto report = page.wait_for_report([](const PageReport& seen) { return seen.cached_fetches > 1; }, 60s);
    ASSERT_TRUE(report && report->cached_fetches == 2) << describe(report) << "\n" << again.errors();
    EXPECT_EQ(report->cookie, WorkspacePage::kCookie);
    EXPECT_EQ(report->stored, WorkspacePage::kStored);
}

} // namespace
