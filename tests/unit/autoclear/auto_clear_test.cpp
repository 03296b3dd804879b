/*
 * Runs the automatic cache clearing against a fake runtime and a scratch directory: a settings
 * file goes in, a check runs at a chosen instant, and the tests compare what was cleared, what the
 * file then holds and what was logged. The fixture's AutoClearMemory is passed to successive
 * checks and carries what the file could not record. Tests that need limits, permissions or a
 * deadline run their steps in a child process and get the outcome back as a short string.
 * Scheduler tests fire timers, then run tasks, then run posted work.
 */
#include "app/cache/auto_clear.hpp"
#include "platform/core/logger.hpp"
#include "support/fake_runtime.hpp"
#include "support/in_child.hpp"
#include "support/unprivileged.hpp"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using app::cache::AutoClearMemory;
using app::cache::run_auto_clear_check;
using app::cache::UtcInstant;
using zs::testing::Account;
using zs::testing::FakeRuntime;

// Every check runs at 2024-06-01T12:00:00.250Z plus `later`.
UtcInstant check_time(nanoseconds later = 0ns) {
    return UtcInstant::from(system_clock::time_point(sys_days(2024y / June / 1) + 12h + 250ms) + later);
}
constexpr std::string_view check_time_text = "2024-06-01T12:00:00.250+00:00";

// The type and time arguments are raw JSON, quotes included, so a case can pass `null` or invalid
// bytes. The interval is bare text too, which is how "-1" and "24.0" reach the parser. Doubled
// braces are fmt's escape for a literal brace.
std::string settings(std::string_view interval, std::string_view type_json, std::string_view time_json) {
    return fmt::format(R"({{"auto_clear_enabled":true,"auto_clear_interval_hours":{},"auto_clear_type":{},)"
                       R"("last_auto_cleared_at":{}}})",
                       interval, type_json, time_json);
}

// The rewritten file, byte for byte.
std::string rewritten(std::string_view interval, std::string_view type_json,
                      std::string_view time = check_time_text) {
    return fmt::format("{{\n  \"auto_clear_enabled\": true,\n  \"auto_clear_interval_hours\": {},\n"
                       "  \"auto_clear_type\": {},\n  \"last_auto_cleared_at\": \"{}\"\n}}",
                       interval, type_json, time);
}

void put(const fs::path& path, std::string_view content) {
    // The temporary stream is destroyed at the end of this statement, so the content is flushed
    // and the file closed before a check can open it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

std::string get(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class AutoClear : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zs-autoclear-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        zs::PathEnvironment environment;
        environment.home = root.string();
        environment.xdg_data_home = (root / "data").string();
        environment.xdg_cache_home = (root / "cache").string();
        environment.xdg_state_home = (root / "state").string();
        runtime = FakeRuntime::create(environment);
        runtime->add_window("main");
        data_dir = root / "data" / "com.zelksolen.desktop";
        settings_file = data_dir / "cache-settings.json";
        webkit_dir = root / "cache" / "com.zelksolen.desktop" / "WebKit";
        fs::create_directories(data_dir);
        fs::create_directories(webkit_dir);
        put(webkit_dir / "entry", "cached response");
        fs::create_directories(root / "log");
        zs::log::Options to_file;
        to_file.directory = root / "log";
        to_file.file_name = "test.log";
        to_file.to_stdout = false;
        zs::log::init(to_file);
    }

    void TearDown() override {
        runtime->drop_pending(); // the scheduler's next check holds the runtime
        zs::log::init({});
        fs::remove_all(root);
    }

    void check(UtcInstant now = check_time()) {
        // The same memory goes into each call and outlives it, so a check can know of a clearing
        // that an earlier one could not write to the file.
        run_auto_clear_check(runtime->handle(), now, memory);
        // Browsing data is cleared by work posted to the main thread; without this step the
        // operation list would not show it.
        runtime->run_posted();
    }

    bool http_cache_cleared() const {
        // Both halves matter: the entry must be gone and the directory present. A clearing that
        // merely removed WebKit would not count.
        return fs::is_directory(webkit_dir) && !fs::exists(webkit_dir / "entry");
    }
    long browsing_data_clears() const {
        auto operations = runtime->operations();
        return std::count(operations.begin(), operations.end(), "clear-browsing-data main");
    }

    std::vector<std::string> log_lines() const {
        zs::log::flush();
        std::vector<std::string> lines;
        std::istringstream in(get(root / "log" / "test.log"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    fs::path root, data_dir, settings_file, webkit_dir;
    std::shared_ptr<FakeRuntime> runtime;
    AutoClearMemory memory;
};

enum class Cleared { Nothing, HttpCache, BrowsingData };

// One row of the table test below. `type` is the text the log line must carry, so rows that expect
// no clearing leave it at its default.
struct Case {
    const char* name;
    std::string file;
    Cleared cleared;
    std::string written; // the whole file afterwards; empty: unchanged
    std::string type = "";
};

// The exact type "all" selects the browsing data; "All", "all " and the empty string clear the
// HTTP cache and are written back as read. A missing interval or type falls back to 168 hours and
// "http_cache", but a missing, null or offset-less time means nothing happens. Unknown keys vanish
// in the rewrite, and input that does not parse leaves the file as it was.
TEST_F(AutoClear, ChecksClearRecordAndLogExactlyWhenDue) {
    // A clearing is due when the whole hours since the last one, read as unsigned, reach the
    // interval. From 25 May 12:00:00.25 to the check is exactly 168 hours; a last time one
    // nanosecond later leaves 167. 02:00:00.25+14:00 on 1 June is 12:00:00.25Z the day before,
    // hence 24 hours. Thirty minutes ahead truncates to 0 and is not due, while 90 minutes ahead
    // gives -1, which as unsigned is the largest value and exceeds 24. For the same reason an hour
    // ahead reaches even the largest interval.
    const Case cases[] = {
        {"exactly 168 hours", settings("168", R"("http_cache")", R"("2024-05-25T12:00:00.25Z")"),
         Cleared::HttpCache,
         "{\n  \"auto_clear_enabled\": true,\n  \"auto_clear_interval_hours\": 168,\n  \"auto_clear_type\": "
         "\"http_cache\",\n  \"last_auto_cleared_at\": \"2024-06-01T12:00:00.250+00:00\"\n}",
         "http_cache"},
        {"167 hours 59 minutes", settings("168", R"("http_cache")", R"("2024-05-25T12:01:00.25Z")"),
         Cleared::Nothing, ""},
        {"a nanosecond short", settings("168", R"("http_cache")", R"("2024-05-25T12:00:00.250000001Z")"),
         Cleared::Nothing, ""},
        {"all, +14:00", settings("24", R"("all")", R"("2024-06-01T02:00:00.25+14:00")"),
         Cleared::BrowsingData, rewritten("24", R"("all")"), "all"},
        {"-12:00, a second short", settings("24", R"("all")", R"("2024-05-31T00:00:01-12:00")"),
         Cleared::Nothing, ""},
        {"All", settings("0", R"("All")", R"("2024-06-01T12:00:00Z")"), Cleared::HttpCache,
         rewritten("0", R"("All")"), "All"},
        {"all with a blank", settings("0", R"("all ")", R"("2024-06-01T12:00:00Z")"), Cleared::HttpCache,
         rewritten("0", R"("all ")"), "all "},
        {"empty type", settings("0", R"("")", R"("2024-06-01T12:00:00Z")"), Cleared::HttpCache,
         rewritten("0", R"("")"), ""},
        {"interval 0, cleared just now", settings("0", R"("all")", R"("2024-06-01T12:00:00.25Z")"),
         Cleared::BrowsingData, rewritten("0", R"("all")"), "all"},
        {"30 minutes ahead", settings("24", R"("http_cache")", R"("2024-06-01T12:30:00.25Z")"),
         Cleared::Nothing, ""},
        {"90 minutes ahead", settings("24", R"("http_cache")", R"("2024-06-01T13:30:00.25Z")"),
         Cleared::HttpCache, rewritten("24", R"("http_cache")"), "http_cache"},
        {"largest interval, an hour ahead",
         settings("18446744073709551615", R"("http_cache")", R"("2024-06-01T13:00:00.25Z")"),
         Cleared::HttpCache, rewritten("18446744073709551615", R"("http_cache")"), "http_cache"},
        {"largest interval, a year ago",
         settings("18446744073709551615", R"("http_cache")", R"("2023-06-01T12:00:00Z")"), Cleared::Nothing,
         ""},
        {"before 1970", settings("168", R"("http_cache")", R"("1960-01-01T00:00:00Z")"), Cleared::HttpCache,
         rewritten("168", R"("http_cache")"), "http_cache"},
        {"year 9999", settings("24", R"("http_cache")", R"("9999-12-31T23:59:59.999999999-23:59")"),
         Cleared::HttpCache, rewritten("24", R"("http_cache")"), "http_cache"},
        {"extra and missing keys",
         R"({"zzz": [1, {"a": null}], "auto_clear_enabled": true, "AUTO_CLEAR_TYPE": "all",)"
         R"( "last_auto_cleared_at": "2024-05-01T00:00:00Z", "zzz": 2})",
         Cleared::HttpCache, rewritten("168", R"("http_cache")"), "http_cache"},
        {"array form", R"([true, 0, "all", "2024-06-01T12:00:00Z"])", Cleared::BrowsingData,
         rewritten("0", R"("all")"), "all"},
        {"escapes and UTF-8",
         settings("0", R"("gr\u00f6\u00dfe ✓ \" \\ \u0001 \/ \t")", R"("2024-06-01T12:00:00Z")"),
         Cleared::HttpCache, rewritten("0", R"("größe ✓ \" \\ \u0001 / \t")"), "größe ✓ \" \\ \x01 / \t"},
        {"disabled",
         R"({"auto_clear_enabled":false,"auto_clear_interval_hours":0,"last_auto_cleared_at":"2024-06-01T12:00:00Z"})",
         Cleared::Nothing, ""},
        {"enabled only", R"({"auto_clear_enabled":true})", Cleared::Nothing, ""},
        {"time null", settings("0", R"("http_cache")", "null"), Cleared::Nothing, ""},
        {"time empty", settings("0", R"("http_cache")", R"("")"), Cleared::Nothing, ""},
        {"date only", settings("0", R"("http_cache")", R"("2024-05-01")"), Cleared::Nothing, ""},
        {"no offset", settings("0", R"("http_cache")", R"("2024-05-01T00:00:00")"), Cleared::Nothing, ""},
        {"negative interval", settings("-1", R"("http_cache")", R"("2024-05-01T00:00:00Z")"),
         Cleared::Nothing, ""},
        {"fractional interval", settings("24.0", R"("http_cache")", R"("2024-05-01T00:00:00Z")"),
         Cleared::Nothing, ""},
        {"empty file", "", Cleared::Nothing, ""},
        {"blanks only", " \n\t", Cleared::Nothing, ""},
        {"not JSON", "auto_clear_enabled = true", Cleared::Nothing, ""},
        {"byte-order mark", "\xEF\xBB\xBF" + settings("0", R"("http_cache")", R"("2024-05-01T00:00:00Z")"),
         Cleared::Nothing, ""},
        {"not UTF-8", settings("0", "\"\xFF\xFE\"", R"("2024-05-01T00:00:00Z")"), Cleared::Nothing, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put(settings_file, c.file);
        put(webkit_dir / "entry", "cached response");
        runtime->clear_operations();
        // A fresh memory makes each row depend on its file alone, whatever the row before it
        // cleared.
        memory = {};
        const std::size_t logged_before = log_lines().size();

        check();

        EXPECT_EQ(http_cache_cleared(), c.cleared == Cleared::HttpCache);
        EXPECT_EQ(browsing_data_clears(), c.cleared == Cleared::BrowsingData ? 1 : 0);
        EXPECT_EQ(get(settings_file), c.written.empty() ? c.file : c.written);
        auto lines = log_lines();
        std::vector<std::string> logged(lines.begin() + static_cast<long>(logged_before), lines.end());
        // The row whose type holds a tab and control byte 1 skips the exact log comparison; its
        // clearing and its rewritten file are still checked above.
        if (c.cleared == Cleared::Nothing) {
            EXPECT_TRUE(logged.empty());
        } else if (c.type.find_first_of("\t\x01") == std::string::npos) {
            ASSERT_EQ(logged.size(), 1u);
            EXPECT_TRUE(
                logged[0].ends_with("[INFO][app_lib::cache] Auto-cleared cache (type: " + c.type + ")"))
                << logged[0];
        }
    }
}

TEST_F(AutoClear, NothingToReadCreatesNothing) {
    check();
    EXPECT_TRUE(fs::is_empty(data_dir));
    fs::remove(data_dir);
    check();
    EXPECT_FALSE(fs::exists(data_dir));
    fs::create_directories(settings_file); // a directory in the file's place
    check();
    EXPECT_TRUE(fs::is_directory(settings_file));
    EXPECT_FALSE(http_cache_cleared());

    auto homeless = FakeRuntime::create();
    homeless->add_window("main");
    run_auto_clear_check(homeless->handle(), check_time(), memory);
    EXPECT_EQ(homeless->run_posted(), 0u);
    EXPECT_TRUE(log_lines().empty());
}

// Makes a browsing-data request fail in two ways, with no main window and with a refused post,
// before letting it succeed. The checks are a minute apart although the interval is 24 hours: a
// failed attempt must not enter the memory as a clearing, or the third check would be held back.
TEST_F(AutoClear, AFailedClearingIsNeitherRecordedNorLoggedAndIsRetried) {
    const std::string all = settings("24", R"("all")", R"("2024-05-01T00:00:00Z")");
    put(settings_file, all);
    runtime->remove_window("main");
    check();
    runtime->add_window("main");
    runtime->set_post_fails(true);
    check(check_time(1min));
    EXPECT_EQ(get(settings_file), all);
    EXPECT_EQ(browsing_data_clears(), 0);

    runtime->set_post_fails(false);
    check(check_time(2min));
    EXPECT_EQ(browsing_data_clears(), 1);
    EXPECT_EQ(get(settings_file), rewritten("24", R"("all")", "2024-06-01T12:02:00.250+00:00"));

    // The HTTP cache cannot be cleared while "WebKit" is a file.
    const std::string http = settings("24", R"("http_cache")", R"("2024-05-01T00:00:00Z")");
    put(settings_file, http);
    fs::remove_all(webkit_dir);
    put(webkit_dir, "not a directory");
    check(check_time(3min));
    EXPECT_EQ(get(settings_file), http);
    EXPECT_EQ(log_lines().size(), 1u); // the one clearing that succeeded
}

// In the raw string `\n` is a JSON escape, so the parsed type holds a real line break followed by
// text shaped like a log record. The test demands a single log line that still begins the type
// with "x)".
TEST_F(AutoClear, ALineBreakInTheTypeCannotForgeALogRecord) {
    put(settings_file, settings("0", R"("x)\n[2024-06-01][12:00:00][ERROR][app_lib] forged (")",
                                R"("2024-06-01T12:00:00Z")"));
    check();
    ASSERT_TRUE(http_cache_cleared());
    auto lines = log_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[INFO][app_lib::cache] Auto-cleared cache (type: x)"), std::string::npos)
        << lines[0];
}

TEST_F(AutoClear, TheRewriteReplacesTheFileWhole) {
    put(settings_file, settings("0", R"("http_cache")", R"("2024-06-01T12:00:00Z")"));
    // The old file still exists while its replacement is being written, so the two cannot share an
    // inode number. Truncating and rewriting the same file would keep the number.
    struct stat before {};
    ASSERT_EQ(::stat(settings_file.c_str(), &before), 0);
    check();
    struct stat after {};
    ASSERT_EQ(::stat(settings_file.c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino); // renamed into place, not rewritten in place
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(data_dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, std::vector<std::string>{"cache-settings.json"}); // no temporary file left
    EXPECT_EQ(get(settings_file), rewritten("0", R"("http_cache")"));
}

// JSON text of exactly `size` bytes: blanks after the opening brace, so a cut-off read is no longer JSON.
std::string padded(const std::string& json, std::size_t size) {
    // `size` must be at least json.size(), because the unsigned subtraction would wrap. Blanks
    // between tokens are legal JSON, so the padded text parses to the same settings when it is
    // read whole.
    return json.substr(0, 1) + std::string(size - json.size(), ' ') + json.substr(1);
}

TEST_F(AutoClear, ASettingsFileThatIsNoPlainFileOrTooLargeIsSkippedAndTheTaskGoesOn) {
    const std::string due = settings("0", R"("http_cache")", R"("2024-06-01T12:00:00Z")");
    constexpr std::size_t limit = 1024 * 1024;
    struct Fixture {
        const char* name;
        std::function<void()> make;
        // Per round C (cleared) or - (nothing), then the lines logged: one per clearing, no failed check.
        // The second round reads a plain due file.
        const char* report;
    } cases[] = {
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(settings_file.c_str(), 0600), 0); }, "-C 1"},
        {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", settings_file); }, "-C 1"},
        {"one byte over 1 MiB", [&] { put(settings_file, padded(due, limit + 1)); }, "-C 1"},
        {"exactly 1 MiB", [&] { put(settings_file, padded(due, limit)); }, "CC 2"},
    };
    for (const Fixture& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(settings_file);
        c.make();
        // In a child, so that a round that blocks or reads without end fails at the deadline.
        auto report = zs::testing::run_in_child([&] {
            const std::size_t logged_before = log_lines().size();
            app::cache::start_auto_clear_scheduler(runtime->handle());
            std::string rounds;
            for (int round = 0; round < 2; ++round) {
                put(webkit_dir / "entry", "cached response");
                // The timer releases the check as a task, the task clears and arms the next timer,
                // and posted work comes last. The second round therefore gets a check only if the
                // first one, after meeting the odd file, still armed its timer.
                runtime->fire_timers();
                runtime->run_tasks();
                runtime->run_posted();
                rounds += http_cache_cleared() ? 'C' : '-';
                // The name is removed before it is written: opening the link would write into
                // /dev/zero, and opening a FIFO for writing blocks while it has no reader.
                fs::remove(settings_file);
                put(settings_file, due);
            }
            return fmt::format("{} {}", rounds, log_lines().size() - logged_before);
        });
        EXPECT_EQ(report ? *report : "child: " + report.error().message(), c.report);
    }
}

// Runs `body` as an unprivileged user over the fixture's files; fails the test with the child's message.
std::string as_nobody(const fs::path& root, const std::function<std::string()>& body) {
    // The tree changes hands first, so that the unprivileged account can work in it. Permission
    // bits do not hold root back, so tests that rely on them need this account when the suite runs
    // as root. Errors are returned as text, which then fails the caller's comparison with the
    // expected report.
    if (auto given = zs::testing::give_to(Account::Nobody, root); !given)
        return "cannot hand the fixture over: " + given.error().message();
    auto report = zs::testing::run_as(Account::Nobody, body);
    return report ? *report : "child failed: " + report.error().message();
}

TEST_F(AutoClear, AFullDiskLeavesTheOldFileAndDoesNotClearEveryMinute) {
    const std::string original = settings("1", R"("http_cache")", R"("2024-05-01T00:00:00Z")");
    put(settings_file, original);
    auto report = as_nobody(root, [&] {
        zs::log::Options silent; // the limit below would refuse the log file too
        silent.to_stdout = false;
        zs::log::init(silent);
        // Writing past RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process. With
        // the signal ignored the write returns an error instead, much as on a full disk.
        std::signal(SIGXFSZ, SIG_IGN);
        // 32 bytes leave room for the 15-byte cache entry that put() writes in each round but not
        // for the settings file, so it is the rewrite that fails.
        rlimit limit{32, RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::string steps;
        // The file keeps saying 1 May, so by itself it would be due at each step. The clearing
        // remembered from minute 0 holds back the checks at 1 and 59 minutes; at 60 minutes a
        // whole hour has passed and the interval of 1 is reached.
        for (auto later : {0min, 1min, 59min, 60min}) {
            put(webkit_dir / "entry", "cached response");
            check(check_time(later));
            steps += http_cache_cleared() ? 'C' : '-';
        }
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(data_dir))
            ++entries;
        return fmt::format("{} {} {}", steps, entries, get(settings_file) == original);
    });
    // Cleared at once and again an hour later, never in between; no temporary file left behind.
    EXPECT_EQ(report, "C--C 1 true");
}

TEST_F(AutoClear, ASettingsFileInAReadOnlyDirectoryIsJudgedByTheTasksOwnTime) {
    const std::string original = settings("1", R"("all")", R"("2024-06-01T10:00:00Z")");
    put(settings_file, original);
    auto report = as_nobody(root, [&] {
        // Read and search permission let the settings file be opened, but no entry can be created
        // or renamed here, so the file cannot be replaced.
        fs::permissions(data_dir, fs::perms::owner_read | fs::perms::owner_exec);
        std::string steps;
        auto step = [&](nanoseconds later) {
            check(check_time(later));
            steps += std::to_string(browsing_data_clears());
        };
        // Each step appends the running total of clearings. At 12:00 the file's 10:00 is two hours
        // old, so the total becomes 1. It stays 1 at minutes 1 and 59, judged by the remembered
        // clearing, and reaches 2 at minute 60.
        step(0min);
        step(1min);
        step(59min);
        step(60min);
        steps += get(settings_file) == original ? " unchanged " : " changed ";
        // The page records a clearing of its own; from now on the file rules again. The file itself may be
        // written, only the directory may not.
        put(settings_file, settings("1", R"("all")", R"("2024-06-01T11:30:00Z")"));
        // At 13:01 the file's 11:30 is one whole hour old, so this clears although the remembered
        // clearing is only a minute old: a changed file takes over from the memory.
        step(61min);
        put(settings_file, settings("1", R"("all")", R"("2024-06-01T13:00:00Z")"));
        step(62min);
        zs::log::flush();
        return steps;
    });
    fs::permissions(data_dir, fs::perms::owner_all);
    EXPECT_EQ(report, "1112 unchanged 33");

    auto lines = log_lines();
    // Three clearings, at minutes 0, 60 and 61, each log a warning about the record and then the
    // clearing itself, in that order.
    ASSERT_EQ(lines.size(), 6u);
    const std::string warning = "[app_lib::cache] Could not record the automatic cache clearing in " +
                                settings_file.string() + ": Permission denied (os error 13)";
    EXPECT_TRUE(lines[0].ends_with(warning)) << lines[0];
    EXPECT_NE(lines[0].find("[WARN"), std::string::npos) << lines[0];
    EXPECT_TRUE(lines[1].ends_with("[INFO][app_lib::cache] Auto-cleared cache (type: all)")) << lines[1];
}

TEST_F(AutoClear, AReadOnlyFileInAWritableDirectoryIsReplaced) {
    put(settings_file, settings("0", R"("http_cache")", R"("2024-06-01T12:00:00Z")"));
    // Replacing a file by rename needs write permission on the directory, not on the file, so this
    // mode does not stop the rewrite.
    fs::permissions(settings_file, fs::perms::owner_read);
    auto report = as_nobody(root, [&] {
        check();
        return get(settings_file);
    });
    EXPECT_EQ(report, rewritten("0", R"("http_cache")"));
}

TEST_F(AutoClear, TheSchedulerChecksAMinuteAfterEachCheck) {
    put(settings_file, settings("0", R"("http_cache")", R"("2024-06-01T12:00:00Z")"));
    app::cache::start_auto_clear_scheduler(runtime->handle());
    EXPECT_EQ(runtime->pending_timers(), 1u);
    EXPECT_EQ(runtime->pending_tasks(), 0u);
    EXPECT_FALSE(http_cache_cleared());

    // The scheduler reads the real clock, so the check is bracketed by two readings and the
    // recorded time must lie between them.
    const auto before = UtcInstant::from(system_clock::now());
    runtime->fire_timers();
    // No run_posted() is needed before looking at the cache, since the HTTP cache is cleared
    // within the task itself.
    EXPECT_EQ(runtime->run_tasks(), 1u);
    const auto after = UtcInstant::from(system_clock::now());
    EXPECT_TRUE(http_cache_cleared());
    EXPECT_EQ(runtime->timer_delays(), (std::vector<steady_clock::duration>{60s, 60s}));
    EXPECT_EQ(runtime->pending_timers(), 1u);

    // The recorded time is the real time of the check, in UTC.
    auto written = nlohmann::json::parse(get(settings_file));
    auto recorded = app::cache::parse_rfc3339(written.at("last_auto_cleared_at").get<std::string>());
    ASSERT_TRUE(recorded);
    EXPECT_TRUE(app::cache::whole_seconds_between(before, *recorded) >= 0 &&
                app::cache::whole_seconds_between(*recorded, after) >= 0);
    EXPECT_TRUE(written.at("last_auto_cleared_at").get<std::string>().ends_with("+00:00"));
}

// The file keeps its date in 2000, so by itself it would be due in all three rounds. A total of 1
// shows that the scheduler hands the same memory from check to check. The rounds follow each other
// at once on the real clock, well inside the one-hour interval.
TEST_F(AutoClear, TheSchedulerCarriesAnUnrecordedClearingToTheNextCheck) {
    put(settings_file, settings("1", R"("all")", R"("2000-01-01T00:00:00Z")"));
    auto report = as_nobody(root, [&] {
        fs::permissions(data_dir, fs::perms::owner_read | fs::perms::owner_exec);
        app::cache::start_auto_clear_scheduler(runtime->handle());
        for (int round = 0; round < 3; ++round) {
            runtime->fire_timers();
            runtime->run_tasks();
            runtime->run_posted();
        }
        return std::to_string(browsing_data_clears());
    });
    fs::permissions(data_dir, fs::perms::owner_all);
    EXPECT_EQ(report, "1");
}

} // namespace
