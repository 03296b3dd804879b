/*
 * Checks directory creation, reading, writing in place and atomic replacement on real files, and
 * compares failures by the complete text of the system error. Each fixture test works in a
 * temporary directory of its own, which is removed afterwards. Partial and interrupted writes
 * cannot be produced on demand with real files, so that test replaces write(2) with a scripted
 * function. Reads that might block, and cases that need another account or a resource limit, run
 * in a child process and send their result back as text.
 */
#include "platform/fs/fs.hpp"

#include "support/in_child.hpp"
#include "support/unprivileged.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace stdfs = std::filesystem;

class FsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X's in place, so it needs a writable string, and `dir` may be set
        // only after it has succeeded.
        std::string pattern = (stdfs::temp_directory_path() / "zs-fs-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    // A test may leave "locked" without write permission, which would keep an ordinary user from
    // deleting what is in it, so the mode is restored first. Where no such directory exists the
    // chmod fails and nothing depends on it.
    void TearDown() override {
        ::chmod((dir / "locked").c_str(), 0755);
        // The overload with an error code does not throw, so a failed clean-up cannot hide the
        // result of the test.
        std::error_code ignored;
        stdfs::remove_all(dir, ignored);
    }

    // Turns success into "ok", so that one string comparison covers both outcomes in the tables
    // below.
    static std::string message_of(const zs::Result<void>& result) {
        return result ? "ok" : result.error().message();
    }
    // lstat reports on a symlink itself rather than its target. The mask removes the file-type
    // bits and keeps the permissions with the set-id and sticky bits.
    static unsigned mode_of(const stdfs::path& path) {
        struct stat info {};
        EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    }

    stdfs::path dir;
};

// Restores the process's file-creation mask when a test ends.
struct ScopedUmask {
    // umask sets the new mask and returns the former one in a single call. The mask belongs to the
    // whole process, so leaving it changed would affect later tests.
    explicit ScopedUmask(mode_t mask) : previous(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous); }
    mode_t previous;
};

// New directories get 0777 without the bits of the mask: with 002 that is 0775. The existing "a"
// has 0700 and must keep it, although it lies on the path.
TEST_F(FsTest, CreateDirAllMakesEveryMissingAncestorWithModeLessUmask) {
    ScopedUmask mask(002);
    ASSERT_TRUE(zs::fs::create_dir_all(dir / "a"));
    ::chmod((dir / "a").c_str(), 0700); // an existing ancestor keeps its own mode

    auto made = zs::fs::create_dir_all(dir / "a/b/c/d");
    ASSERT_TRUE(made) << made.error().message();
    EXPECT_EQ(mode_of(dir / "a"), 0700u);
    for (const char* created : {"a/b", "a/b/c", "a/b/c/d"})
        EXPECT_EQ(mode_of(dir / created), 0775u) << created;
}

// Success means that a directory is there in the end, also when it already was or is reached
// through a link. A regular file as the last part gives "File exists", but one in the middle of
// the path gives "Not a directory".
TEST_F(FsTest, CreateDirAllOutcomes) {
    stdfs::create_directory(dir / "existing");
    stdfs::create_directory_symlink(dir / "existing", dir / "link-to-dir");
    std::FILE* file = std::fopen((dir / "file").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    // The link's target does not exist. The name itself is taken, so creating a directory there
    // reports "File exists" instead of making the target.
    stdfs::create_symlink(dir / "missing", dir / "dangling");

    struct Case {
        const char* path;
        const char* expected;
    } cases[] = {
        {"existing", "ok"},
        {"link-to-dir", "ok"},
        {"link-to-dir/inside/deeper", "ok"},
        {"trailing/slash/", "ok"},
        {"file", "File exists (os error 17)"},
        {"file/below", "Not a directory (os error 20)"},
        {"dangling", "File exists (os error 17)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(message_of(zs::fs::create_dir_all(dir / c.path)), c.expected) << c.path;
        if (std::string_view(c.expected) == "ok") {
            EXPECT_TRUE(stdfs::is_directory(dir / c.path)) << c.path;
        }
    }
    // "link-to-dir/inside/deeper" was created through the link, so the new directories must be
    // found in the link's target.
    EXPECT_TRUE(stdfs::is_directory(dir / "existing/inside/deeper"));
}

// A scripted write(2): each step accepts that many bytes, or fails with -errno.
std::deque<long> g_script;
// The bytes accepted so far. The script and this record are globals because a plain function with
// the signature of write(2) has no place for state of its own.
std::string g_received;

// Once the script is used up, each call accepts all it is offered, so a case lists only the steps
// that matter.
ssize_t scripted_write(int, const void* data, std::size_t size) {
    long step = g_script.empty() ? static_cast<long>(size) : g_script.front();
    if (!g_script.empty())
        g_script.pop_front();
    if (step < 0) {
        errno = static_cast<int>(-step);
        return -1;
    }
    // Like write(2), never reports more than it was offered, even if a step asks for more.
    auto accepted = std::min(static_cast<std::size_t>(step), size);
    g_received.append(static_cast<const char*>(data), accepted);
    return static_cast<ssize_t>(accepted);
}

// In the first case 3 bytes go through, then 1 and then 2, with interruptions between them that
// must lose or repeat nothing; the used-up script then takes the last 4. A write of 0 bytes has to
// be an error, since repeating it could go on forever.
TEST(WriteAll, RepeatsPartialAndInterruptedWritesAndRefusesAZeroWrite) {
    struct Case {
        std::deque<long> script;
        const char* expected;
        const char* received;
    } cases[] = {
        {{3, -EINTR, 1, -EINTR, -EINTR, 2}, "ok", "abcdefghij"},
        {{4, 0}, "failed to write whole buffer", "abcd"},
        {{0}, "failed to write whole buffer", ""},
        {{5, -ENOSPC}, "No space left on device (os error 28)", "abcde"},
    };
    for (auto& c : cases) {
        g_script = c.script;
        g_received.clear();
        // The descriptor is never used, because scripted_write ignores its first argument; -1
        // makes sure no real file can be touched.
        auto written = zs::fs::write_all(-1, "abcdefghij", scripted_write);
        EXPECT_EQ(written ? "ok" : written.error().message(), c.expected);
        EXPECT_EQ(g_received, c.received);
    }
}

// With mask 022 the new file gets 0666 less 022, which is 0644. Writing through the link changes
// the target and leaves the link in place, and the shorter second content must leave nothing of
// the first behind.
TEST_F(FsTest, WriteFileTruncatesFollowsLinksAndReportsOsErrors) {
    ScopedUmask mask(022);
    auto target = dir / "data.txt";
    ASSERT_TRUE(zs::fs::write_file(target, "a much longer first content"));
    EXPECT_EQ(mode_of(target), 0644u);
    stdfs::create_symlink(target, dir / "link");
    // The length is given because the content holds a zero byte, at which a conversion from the
    // literal alone would stop.
    ASSERT_TRUE(zs::fs::write_file(dir / "link", std::string("1\0x", 3)));
    EXPECT_TRUE(stdfs::is_symlink(dir / "link"));
    EXPECT_EQ(*zs::fs::read_file(target), std::string("1\0x", 3));

    stdfs::create_directory(dir / "sub");
    EXPECT_EQ(message_of(zs::fs::write_file(dir / "sub", "x")), "Is a directory (os error 21)");
    EXPECT_EQ(message_of(zs::fs::write_file(dir / "no/such/file", "x")),
              "No such file or directory (os error 2)");
    // /dev/full can be opened and then refuses each write, so this error comes from the writing
    // step, unlike the two above, which come from opening.
    EXPECT_EQ(message_of(zs::fs::write_file("/dev/full", "x")), "No space left on device (os error 28)");
}

TEST_F(FsTest, ReadFileReturnsWholeContentOrTheOsError) {
    // The pattern repeats every 251 bytes, which does not divide a power-of-two buffer size, so a
    // block that was lost or swapped would show. It also contains zero bytes.
    std::string big(100'000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 % 251);
    ASSERT_TRUE(zs::fs::write_file(dir / "big", big));
    EXPECT_EQ(*zs::fs::read_file(dir / "big"), big);

    ASSERT_TRUE(zs::fs::write_file(dir / "empty", ""));
    EXPECT_EQ(*zs::fs::read_file(dir / "empty"), "");
    // Files whose size the system reports as 0 still have content.
    EXPECT_NE(zs::fs::read_file("/proc/self/status")->find("Pid:"), std::string::npos);

    EXPECT_EQ(zs::fs::read_file(dir).error().message(), "Is a directory (os error 21)");
    EXPECT_EQ(zs::fs::read_file(dir / "missing").error().message(), "No such file or directory (os error 2)");
}

// Each read runs in a child, so a read that waits for a writer or never ends fails at the deadline.
TEST_F(FsTest, ReadFileTakesOnlyRegularFilesUpToTheLimitWithoutWaiting) {
    // Opening a FIFO for reading normally waits until somebody opens it for writing, so a reader
    // that does not guard against this would hang here.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0); // nobody ever writes to it
    stdfs::create_symlink("/dev/zero", dir / "zero");
    // The limit is inclusive: 100 bytes pass with a limit of 100, and the 101 bytes of the other
    // file do not.
    const std::string at_limit(100, 'a');
    ASSERT_TRUE(zs::fs::write_file(dir / "at-limit", at_limit));
    ASSERT_TRUE(zs::fs::write_file(dir / "over-limit", at_limit + "b"));
    stdfs::create_symlink(dir / "at-limit", dir / "link");
    // Read here by other means to get the expected text. The child reads its own /proc/self, so
    // the comparison relies on it showing the same command line as this process.
    std::ifstream cmdline_stream("/proc/self/cmdline", std::ios::binary);
    const std::string cmdline{std::istreambuf_iterator<char>(cmdline_stream), {}};
    ASSERT_FALSE(cmdline.empty());

    struct Case {
        const char* name;
        stdfs::path path;
        std::size_t max_size;
        std::string expected; // the content, or "error: " and the message
    } cases[] = {
        {"FIFO", dir / "fifo", zs::fs::default_read_limit, "error: a FIFO, not a regular file"},
        {"link to /dev/zero", dir / "zero", zs::fs::default_read_limit,
         "error: a character device, not a regular file"},
        {"one byte over the limit", dir / "over-limit", 100, "error: larger than 100 bytes"},
        {"exactly at the limit", dir / "at-limit", 100, at_limit},
        {"link to a regular file", dir / "link", 100, at_limit},
        {"directory", dir, 100, "error: Is a directory (os error 21)"},
        {"size 0 reported", "/proc/self/cmdline", zs::fs::default_read_limit, cmdline},
        {"size 0 reported, over the limit", "/proc/self/cmdline", 4, "error: larger than 4 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The content or the message comes back as a string; a child that fails or runs out of
        // time gives an error instead, shown below with the prefix "child: ".
        auto seen = zs::testing::run_in_child([&] {
            auto content = zs::fs::read_file(c.path, c.max_size);
            return content ? *content : "error: " + content.error().message();
        });
        EXPECT_EQ(seen ? *seen : "child: " + seen.error().message(), c.expected);
    }
}

// Covers replacing a file and creating a new one, then two failures. The final listing has to show
// just the three expected names, so neither the successes nor the failures may leave a temporary
// file behind.
TEST_F(FsTest, WriteFileAtomicReplacesContentAndLeavesNothingElse) {
    auto target = dir / "settings.json";
    ASSERT_TRUE(zs::fs::write_file(target, "old content that is longer"));
    auto written = zs::fs::write_file_atomic(target, "new");
    ASSERT_TRUE(written) << written.error().message();
    EXPECT_EQ(*zs::fs::read_file(target), "new");
    ASSERT_TRUE(zs::fs::write_file_atomic(dir / "fresh", "created"));
    EXPECT_EQ(*zs::fs::read_file(dir / "fresh"), "created");

    stdfs::create_directory(dir / "sub");
    EXPECT_EQ(message_of(zs::fs::write_file_atomic(dir / "sub", "x")), "Is a directory (os error 21)");
    EXPECT_EQ(message_of(zs::fs::write_file_atomic(dir / "missing/file", "x")),
              "No such file or directory (os error 2)");

    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"fresh", "settings.json", "sub"}));
}

TEST_F(FsTest, WriteFileAtomicThatFailsMidWayKeepsTheOldContent) {
    auto target = dir / "settings.json";
    ASSERT_TRUE(zs::fs::write_file(target, "old"));
    // The child runs as this account and has to create a file beside the target; without this it
    // would be refused before any write happened.
    ASSERT_TRUE(zs::testing::give_to(zs::testing::Account::Nobody, dir));
    // A file-size limit stops the write part-way, as a full disk would.
    auto seen = zs::testing::run_as(zs::testing::Account::Nobody, [&] {
        ::signal(SIGXFSZ, SIG_IGN);
        // Set inside the child, so the test process keeps its own limit. Going over it raises
        // SIGXFSZ, which would end the child by default; with the signal ignored the write fails
        // with an error instead.
        struct rlimit limit {
            100, 100
        };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // 1000 bytes against a limit of 100: the file cannot be completed, so the failure comes
        // after the write has begun.
        auto result = zs::fs::write_file_atomic(target, std::string(1000, 'n'));
        return result ? "ok" : result.error().message();
    });
    ASSERT_TRUE(seen) << seen.error().message();
    EXPECT_EQ(*seen, "File too large (os error 27)");
    EXPECT_EQ(*zs::fs::read_file(target), "old");
    // The single entry is settings.json itself, so the unfinished temporary has been removed after
    // the failure.
    EXPECT_EQ(std::distance(stdfs::directory_iterator(dir), stdfs::directory_iterator()), 1);
}

// The modes are tightened only after the files are in place, and the checks run as an ordinary
// account because permission bits do not hold root back. Each step adds one line, so a single
// comparison shows which one went differently.
TEST_F(FsTest, RefusedAccessReportsTheOsError) {
    ASSERT_TRUE(zs::fs::create_dir_all(dir / "locked"));
    ASSERT_TRUE(zs::fs::write_file(dir / "locked/settings.json", "old"));
    ASSERT_TRUE(zs::fs::write_file(dir / "secret", "s"));
    ASSERT_TRUE(zs::testing::give_to(zs::testing::Account::Nobody, dir));
    ::chmod((dir / "locked").c_str(), 0555);
    ::chmod((dir / "locked/settings.json").c_str(), 0644);
    ::chmod((dir / "secret").c_str(), 0);

    auto seen = zs::testing::run_as(zs::testing::Account::Nobody, [&] {
        std::string lines;
        // Ends each result with a line break; the read of "secret" comes last and is added without
        // one, as the expected text shows.
        auto add = [&](const zs::Result<void>& result) { lines += message_of(result) + "\n"; };
        add(zs::fs::create_dir_all(dir / "locked/a/b"));
        add(zs::fs::write_file(dir / "locked/new", "x"));
        // The file itself may be written in place, but no temporary can be made beside it.
        add(zs::fs::write_file_atomic(dir / "locked/settings.json", "new"));
        // Works because writing in place needs permission on the file, 0644 and owned by this
        // account, while 0555 on the directory only stops entries from being added or removed.
        add(zs::fs::write_file(dir / "locked/settings.json", "in place"));
        auto secret = zs::fs::read_file(dir / "secret");
        lines += secret ? *secret : secret.error().message();
        return lines;
    });
    ASSERT_TRUE(seen) << seen.error().message();
    EXPECT_EQ(*seen, "Permission denied (os error 13)\n"
                     "Permission denied (os error 13)\n"
                     "Permission denied (os error 13)\n"
                     "ok\n"
                     "Permission denied (os error 13)");
    // The refused atomic write must not have changed the file, and the later write in place must
    // have taken effect. The refused directory creation must not have left its first level behind
    // either.
    EXPECT_EQ(*zs::fs::read_file(dir / "locked/settings.json"), "in place");
    EXPECT_FALSE(stdfs::exists(dir / "locked/a"));
}

} // namespace
