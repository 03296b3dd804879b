/*
 * Drives the zs::log functions against a temporary directory and checks the exact bytes that reach
 * the log file and standard output. The logger is state shared by the whole process, so each test
 * configures it with init, writes records and then reads them back through log_content, which
 * flushes first. Records begin with a 22-byte time stamp that varies from run to run; most checks
 * cut it off with substr(22) and compare the rest literally. The tests cover the record format,
 * level filtering, escaping, the 40000-byte limit, concurrent writers and a directory that cannot
 * be used.
 */
#include "platform/core/logger.hpp"

#include "platform/core/unique_fd.hpp"
#include "platform/core/utf8.hpp"
#include "platform/fs/fs.hpp"
#include "support/case_text.hpp"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

namespace stdfs = std::filesystem;

class LoggerTest : public ::testing::Test {
protected:
    // mkdtemp replaces the X characters in place, so it needs the writable buffer of a
    // std::string, and the final name is in `pattern` only after the call. log_dir is left
    // uncreated on purpose: the tests that log straight away rely on the logger to make it.
    void SetUp() override {
        std::string pattern = (stdfs::temp_directory_path() / "zs-log-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        log_dir = dir / "state/com.zelksolen.desktop";
        log_file = log_dir / "zelk-solen.log";
    }
    void TearDown() override {
        // The logger outlives the fixture, so its configuration is replaced before the directory
        // it named is removed.
        zs::log::init({});
        stdfs::remove_all(dir);
    }

    // Tests that compare standard output call init themselves and leave to_stdout at its default,
    // which prints.
    void init_file_only(zs::log::Level level = zs::log::Level::Info) {
        zs::log::init({.level = level, .directory = log_dir, .to_stdout = false});
    }
    // Flushes before reading, so records written just before the call are in the file. A failed
    // read is reported without stopping the test, because ASSERT macros cannot be used in a
    // function that returns a value; the caller then goes on with an empty string.
    std::string log_content() {
        zs::log::flush();
        auto content = zs::fs::read_file(log_file);
        EXPECT_TRUE(content) << content.error().message();
        return content ? *content : "";
    }
    // getline drops the line feed, and one at the very end adds no empty line: "a\nb\n" gives two
    // entries. An unterminated tail would be returned as a line too.
    static std::vector<std::string> lines_of(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    stdfs::path dir, log_dir, log_file;
};

// Builds the stamp a record should carry: 12 characters of date and 10 of time, which is where the
// 22 in the tests comes from. tm_year counts from 1900 and tm_mon from 0, so 126 and 0 become
// "2026-01".
std::string utc_stamp(std::chrono::system_clock::time_point when) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    return fmt::format("[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}]", parts.tm_year + 1900, parts.tm_mon + 1,
                       parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
}

// The process's time zone for one test; New York in its POSIX form, so no zone database is needed.
class LocalZone {
public:
    // The old value is copied into a string before setenv, which may invalidate the pointer getenv
    // returned. tzset then makes the C library take up the new zone.
    explicit LocalZone(const char* zone) {
        if (const char* old = std::getenv("TZ"))
            m_previous = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // A variable that was unset is removed again, not left as an empty string, which is a
    // different setting.
    ~LocalZone() {
        if (m_previous)
            ::setenv("TZ", m_previous->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> m_previous;
};

TEST_F(LoggerTest, RecordIsOneLineWithUtcStampUpperCaseLevelAndTarget) {
    // This zone is four or five hours behind UTC, so a stamp in local time fails the test even on
    // a machine that itself runs in UTC.
    LocalZone zone("EST5EDT,M3.2.0,M11.1.0");
    init_file_only();
    // The second may tick over during the call, so the stamp may match the time taken before it or
    // the one after it.
    auto before = std::chrono::system_clock::now();
    zs::log::error("app_lib::tray", "Tray cache clear failed: Permission denied (os error 13)");
    auto after = std::chrono::system_clock::now();

    auto content = log_content();
    const std::string rest =
        "[ERROR][app_lib::tray] Tray cache clear failed: Permission denied (os error 13)\n";
    // Stops here when the size is wrong, since substr(22) throws on content shorter than 22 bytes.
    ASSERT_EQ(content.size(), 22 + rest.size()) << content;
    EXPECT_EQ(content.substr(22), rest);
    auto stamp = content.substr(0, 22);
    EXPECT_TRUE(stamp == utc_stamp(before) || stamp == utc_stamp(after)) << stamp << " is not UTC";
}

TEST_F(LoggerTest, StandardOutputGetsTheSameRecordsAsTheFile) {
    zs::log::init({.directory = log_dir});
    ::testing::internal::CaptureStdout();
    zs::log::info("app_lib::cache", "Auto-cleared cache (type: http)");
    zs::log::debug("app_lib::cache", "not shown");
    zs::log::flush();
    auto printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, log_content());
    EXPECT_NE(printed.find("][INFO][app_lib::cache] Auto-cleared cache (type: http)\n"), std::string::npos);
}

// Relies on the order of the Level values, from Trace up to Error: a threshold of Info keeps three
// of the five records, Trace keeps all five. Each message is its level's own name, so the expected
// text can be built from the table.
TEST_F(LoggerTest, LevelFilterDropsRecordsBelowTheLoggersLevel) {
    using zs::log::Level;
    const std::pair<Level, const char*> levels[] = {
        {Level::Trace, "TRACE"}, {Level::Debug, "DEBUG"}, {Level::Info, "INFO"},
        {Level::Warn, "WARN"},   {Level::Error, "ERROR"},
    };
    for (Level threshold : {Level::Info, Level::Trace}) {
        // Removes the previous round's file, so the comparison sees the records of one threshold
        // only.
        stdfs::remove_all(log_dir);
        init_file_only(threshold);
        for (auto [level, name] : levels)
            zs::log::write(level, "zs::runtime", name);

        std::string expected;
        for (auto [level, name] : levels)
            if (level >= threshold)
                expected += fmt::format("[{}][zs::runtime] {}\n", name, name);
        std::string seen;
        for (const auto& line : lines_of(log_content()))
            seen += line.substr(22) + "\n";
        EXPECT_EQ(seen, expected);
    }
}

// The message holds a line feed, a carriage return and a typed backslash followed by "n". Doubling
// the backslash keeps the typed text, written as \\n, distinct from a real line feed, written as
// \n.
TEST_F(LoggerTest, LineBreaksAndBackslashesInAMessageAreEscaped) {
    init_file_only();
    zs::log::error("app_lib",
                   "Failed to show setup window: bad\n[2026-01-01][00:00:00][INFO][app_lib] forged\r\\n");
    auto lines = lines_of(log_content());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(22), "[ERROR][app_lib] Failed to show setup window: "
                                   "bad\\n[2026-01-01][00:00:00][INFO][app_lib] forged\\r\\\\n");
}

struct EscapeCase {
    const char* name;
    // A std::string and not a C string, because some cases contain a NUL byte that must count as
    // part of the message.
    std::string message;
    // The message part of the record only; the test adds the level and target before it and the
    // line feed after it.
    std::string written;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// EscapeCase. Without it, a failing case would be shown as a dump of the object's bytes.
void PrintTo(const EscapeCase& c, std::ostream* out) {
    *out << c.name << ": message " << zs::testing::escaped(c.message) << ", written "
         << zs::testing::escaped(c.written);
}

class EscapedMessage : public LoggerTest, public ::testing::WithParamInterface<EscapeCase> {};

// Both sinks get the same bytes: one line of well-formed UTF-8 whose only control character is its end.
TEST_P(EscapedMessage, IsOnePlainLineOnStandardOutputAndInTheFile) {
    zs::log::init({.directory = log_dir});
    ::testing::internal::CaptureStdout();
    zs::log::info("app_lib::cache", GetParam().message);
    zs::log::flush();
    auto printed = ::testing::internal::GetCapturedStdout();
    auto content = log_content();
    EXPECT_EQ(printed, content);

    // Also rules out empty content, for which size() - 1 below would wrap around.
    ASSERT_TRUE(content.ends_with('\n'));
    ASSERT_GT(content.size(), 22u);
    EXPECT_EQ(content.substr(22), "[INFO][app_lib::cache] " + GetParam().written + "\n");
    std::string_view line(content.data(), content.size() - 1);
    EXPECT_TRUE(zs::utf8::is_valid(line));
    for (char c : line) {
        // char may be signed; without the cast, bytes from 0x80 up would be negative and fail the
        // comparison with 0x20.
        auto byte = static_cast<unsigned char>(c);
        EXPECT_TRUE(byte >= 0x20 && byte != 0x7F) << "raw control byte " << int{byte};
    }
    // The byte loop cannot see C1 controls, since their UTF-8 form uses only bytes above 0x7F.
    EXPECT_EQ(line.find("\xC2\x80"), std::string_view::npos); // spot check: no raw C1
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Logger, EscapedMessage,
    ::testing::Values(
        EscapeCase{"LineBreaksTabAndBackslash", "a\nb\rc\td\\e", R"(a\nb\rc\td\\e)"},
        EscapeCase{"TerminalEscapeSequence", "\x1b[2J\x1b]0;title\a",
                   R"(\u{001B}[2J\u{001B}]0;title\u{0007})"},
        EscapeCase{"Nul", "a\0b"s, R"(a\u{0000}b)"},
        EscapeCase{"FirstAndLastC0", "\x01\x08\x0b\x0c\x1f", R"(\u{0001}\u{0008}\u{000B}\u{000C}\u{001F})"},
        EscapeCase{"Delete", "a\x7f", R"(a\u{007F})"},
        EscapeCase{"C1", "\xC2\x80\xC2\x85\xC2\x9B\xC2\x9F", R"(\u{0080}\u{0085}\u{009B}\u{009F})"},
        EscapeCase{"LineAndParagraphSeparators",
                   "a\xE2\x80\xA8"
                   "b\xE2\x80\xA9",
                   R"(a\u{2028}b\u{2029})"},
        // The printable neighbours of the escaped ranges: "~", U+00A0, U+2027 and U+202F.
        EscapeCase{"NeighboursPassUnchanged", "~\xC2\xA0\xE2\x80\xA7\xE2\x80\xAF",
                   "~\xC2\xA0\xE2\x80\xA7\xE2\x80\xAF"},
        EscapeCase{"OrdinaryUtf8PassesUnchanged", "Caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80 \xE6\x97\xA5",
                   "Caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80 \xE6\x97\xA5"},
        EscapeCase{"ControlsAmongOrdinaryUtf8", "\xC3\xA9\x1b\xF0\x9F\x98\x80\xC2\x9B\xE2\x80\x94\n",
                   "\xC3\xA9\\u{001B}\xF0\x9F\x98\x80\\u{009B}\xE2\x80\x94\\n"},
        // Each byte outside well-formed UTF-8 on its own, so none can hide a control: a lone continuation
        // byte (C1 in Latin-1), an overlong line feed, an encoded surrogate, a cut-off sequence at the end.
        EscapeCase{"IllFormedBytes", "\xff|\x9b|\xC0\x8A|\xED\xA0\x80|\xE2\x80",
                   R"(\xFF|\x9B|\xC0\x8A|\xED\xA0\x80|\xE2\x80)"},
        // An escape's own text in the message is told apart from the character it stands for.
        EscapeCase{"EscapeTextIsNotAnEscape", R"(\u{001B} \x1B \n)", R"(\\u{001B} \\x1B \\n)"},
        EscapeCase{"SettingsValue", "Auto-cleared cache (type: http\x1b[1A\x1b[2K\0\xE2\x80\xA8)"s,
                   R"(Auto-cleared cache (type: http\u{001B}[1A\u{001B}[2K\u{0000}\u{2028}))"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(LoggerTest, ControlCharactersInTheTargetAreEscapedToo) {
    init_file_only();
    zs::log::info("app\nlib\x1b", "m");
    auto lines = lines_of(log_content());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(22), R"([INFO][app\nlib\u{001B}] m)");
}

// Every record below is the same length: stamp (22), "[INFO][t] " (10), the message and a line break.
constexpr std::size_t kRecordOverhead = 22 + 10 + 1;

TEST_F(LoggerTest, FileStartsOverOnlyWhenAWriteWouldPassFortyThousandBytes) {
    const std::string message(1000, 'm');
    // 33 + 1000 = 1033 bytes, so 38967 existing bytes plus the record make exactly 40000 and are
    // kept, while 38968 would make 40001 and start the file over.
    const std::size_t record = kRecordOverhead + message.size();
    struct Case {
        std::size_t existing;
        bool kept;
    } cases[] = {
        {40000 - record, true},      // lands exactly on the limit
        {40000 - record + 1, false}, // one byte past it
        {39999, false},
    };
    for (const auto& c : cases) {
        stdfs::remove_all(log_dir);
        ASSERT_TRUE(zs::fs::create_dir_all(log_dir));
        // The old content must be in place before init, so that the logger meets a file that
        // already has a size.
        ASSERT_TRUE(zs::fs::write_file(log_file, std::string(c.existing, 'o')));
        init_file_only();
        zs::log::info("t", message);

        auto content = log_content();
        if (c.kept) {
            EXPECT_EQ(content.size(), 40000u);
            EXPECT_EQ(content.substr(0, c.existing), std::string(c.existing, 'o'));
        } else {
            EXPECT_EQ(content.size(), record) << "existing " << c.existing;
            EXPECT_EQ(content.find('o'), std::string::npos);
        }
        // A single directory entry shows that starting over leaves no renamed copy beside the log.
        EXPECT_EQ(std::distance(stdfs::directory_iterator(log_dir), stdfs::directory_iterator()), 1);
    }
}

// A 45033-byte record is written whole, since starting over cannot make more room than an empty
// file has. The next record then finds the file past the limit and begins a new one.
TEST_F(LoggerTest, EmptyFileTakesARecordLongerThanTheLimit) {
    init_file_only();
    const std::string huge(45000, 'h');
    zs::log::info("t", huge);
    EXPECT_EQ(log_content().size(), kRecordOverhead + huge.size());
    // Holding the full file open shows whether it was deleted or truncated.
    zs::UniqueFd full(::open(log_file.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(full);

    zs::log::info("t", "next");
    EXPECT_EQ(log_content().size(), kRecordOverhead + 4);
    struct stat old_file {};
    ASSERT_EQ(::fstat(full.get(), &old_file), 0);
    // No links left means the name was removed while this descriptor keeps the old file alive.
    // Truncation would have left one link and lost the 45033 bytes checked next.
    EXPECT_EQ(old_file.st_nlink, 0u);
    EXPECT_EQ(static_cast<std::size_t>(old_file.st_size), kRecordOverhead + huge.size());
}

TEST_F(LoggerTest, RecordsFromManyThreadsStayWholeAndUnderTheLimit) {
    init_file_only();
    constexpr int kThreads = 8, kRecords = 400;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([t] {
            // One digit for the writer and three for the record keep each record at 64 bytes; more
            // than 10 threads or 1000 records would break the size arithmetic below.
            for (int i = 0; i < kRecords; ++i)
                zs::log::warn("zs::task_pool", fmt::format("writer {} record {:03}", t, i));
        });
    for (auto& writer : writers)
        writer.join();

    // Each record is 64 bytes, so a file holds 625 of them before it starts over; when none is lost or
    // torn, the last file holds exactly the remainder.
    constexpr std::size_t kRecordSize = 64, kPerFile = 40000 / kRecordSize;
    auto content = log_content();
    // 8 * 400 = 3200 records fill five files of 625 and leave 75, so 4800 bytes are expected.
    EXPECT_EQ(content.size(), (kThreads * kRecords) % kPerFile * kRecordSize);
    const std::regex record(
        R"(\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[WARN\]\[zs::task_pool\] writer \d record \d{3})");
    for (const auto& line : lines_of(content))
        ASSERT_TRUE(std::regex_match(line, record)) << line;
}

TEST_F(LoggerTest, MissingDirectoryIsCreatedAndAnUnusableOneLeavesStandardOutput) {
    init_file_only();
    zs::log::info("t", "first");
    EXPECT_EQ(lines_of(log_content()).size(), 1u);

    // A regular file where the directory should be: the file target is gone, standard output still works.
    ASSERT_TRUE(zs::fs::write_file(dir / "blocked", ""));
    ::testing::internal::CaptureStdout();
    // Must follow the start of the capture, because the warning about the log file is expected in
    // the captured text, ahead of the test's own record.
    zs::log::init({.directory = dir / "blocked/logs"});
    zs::log::info("app_lib", "still shown");
    zs::log::flush();
    auto lines = lines_of(::testing::internal::GetCapturedStdout());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(22),
              fmt::format("[WARN][zs::log] Cannot open the log file {}: Not a directory (os "
                          "error 20)",
                          (dir / "blocked/logs/zelk-solen.log").string()));
    EXPECT_EQ(lines[1].substr(22), "[INFO][app_lib] still shown");
}

} // namespace
