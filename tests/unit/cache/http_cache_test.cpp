/*
 * Runs the clearing of the WebKit cache directory against real trees and checks both what it
 * answers and what is left on disk. Most tests follow one path: build a tree, snapshot what must
 * survive, clear, then compare listings. clear_http_cache_only_inner is given an app handle whose
 * home is the temporary directory, while clear_http_cache_in is given the cache directory itself.
 * The later tests add restricted permissions, a chain of directories deeper than the descriptor
 * limit, several clearings at once, and a thread that swaps directories for links during the walk.
 */
#include "app/cache/http_cache.hpp"

#include "fixture.hpp"
#include "platform/core/unique_fd.hpp"
#include "support/unprivileged.hpp"

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using app::cache::clear_http_cache_in;
using app::cache::clear_http_cache_only_inner;
using namespace cache_test;
using zs::testing::Account;

// Folds success and failure into one string, so that a table can hold the expected outcome and a
// mismatch prints the error text.
std::string answer(const zs::Result<void>& result) {
    return result ? "ok" : result.error().message();
}

TEST(ClearHttpCache, EmptiesWebKitKeepsItAndTouchesNothingElse) {
    TempDir home;
    fs::path cache = cache_dir(home.path());
    fs::path webkit = cache / "WebKit";
    write_file(webkit / "file", 10);
    write_file(webkit / ".hidden", 10);
    write_file(webkit / "a/b/c/d/e/deep", 10);
    write_file(webkit / ".dir/.x", 1);
    fs::create_directories(webkit / "empty");
    write_file(home / "outside/dir/kept", 5);
    write_file(home / "outside/file", 5);
    // These links must go as entries while their targets stay. One dangles and one sits two levels
    // down, so both the top level and the recursion meet a link.
    fs::create_symlink(home / "outside/dir", webkit / "to-dir");
    fs::create_symlink(home / "outside/file", webkit / "to-file");
    fs::create_symlink(home / "nowhere", webkit / "dangling");
    fs::create_symlink(home / "outside/dir", webkit / "a/b/to-dir");
    ::mkfifo((webkit / "fifo").c_str(), 0644);
    write_file(cache / "beside-webkit", 3);
    write_file(data_dir(home.path()) / "store.json", 3);
    // Taken before the clearing, as the reference for what the links lead to.
    auto outside = tree(home / "outside");

    auto runtime = runtime_with_home(home.path());
    EXPECT_EQ(answer(clear_http_cache_only_inner(runtime->handle())), "ok");
    EXPECT_TRUE(fs::is_directory(webkit));
    EXPECT_TRUE(fs::is_empty(webkit));
    EXPECT_EQ(tree(home / "outside"), outside);
    EXPECT_TRUE(fs::exists(cache / "beside-webkit"));
    EXPECT_TRUE(fs::exists(data_dir(home.path()) / "store.json"));

    // The directory was kept, so it can be filled and cleared a second time.
    write_file(webkit / "new", 1);
    EXPECT_EQ(answer(clear_http_cache_only_inner(runtime->handle())), "ok");
    EXPECT_TRUE(fs::is_empty(webkit));
}

// Each case puts something else where WebKit is expected and requires the tree to be the same
// afterwards. A missing directory is therefore not created, and a regular file in its place is
// refused without being removed.
TEST(ClearHttpCache, DealsWithWhatStandsAtWebKit) {
    const struct {
        const char* what;
        std::function<void(const fs::path& home, const fs::path& webkit)> make;
        std::string answer;
    } cases[] = {
        {"no cache directory", [](const fs::path&, const fs::path&) {}, "ok"},
        {"no WebKit", [](const fs::path&, const fs::path& w) { fs::create_directories(w.parent_path()); },
         "ok"},
        {"a dangling link",
         [](const fs::path& h, const fs::path& w) {
             fs::create_directories(w.parent_path());
             fs::create_symlink(h / "nowhere", w);
         },
         "ok"},
        {"a regular file", [](const fs::path&, const fs::path& w) { write_file(w, 7); },
         "Not a directory (os error 20)"},
        {"an empty directory", [](const fs::path&, const fs::path& w) { fs::create_directories(w); }, "ok"},
    };
    for (const auto& c : cases) {
        TempDir home;
        fs::path webkit = cache_dir(home.path()) / "WebKit";
        c.make(home.path(), webkit);
        // tree does not follow links, so the dangling link is listed as an entry of its own and
        // its removal would show.
        auto before = tree(home.path());
        auto runtime = runtime_with_home(home.path());
        EXPECT_EQ(answer(clear_http_cache_only_inner(runtime->handle())), c.answer) << c.what;
        EXPECT_EQ(tree(home.path()), before) << c.what;
    }
}

TEST(ClearHttpCache, LeavesWhatALinkNamedWebKitLeadsToAlone) {
    // A link planted as "WebKit" must not turn a clearing on a directory that is not ours.
    const struct {
        const char* what;
        const char* target;
    } cases[] = {{"a link to a directory", "real"}, {"a link to a file", "real/file"}};
    for (const auto& c : cases) {
        TempDir home;
        write_file(home / "real/sub/file", 3);
        write_file(home / "real/file", 3);
        // A link inside the target as well, so the listing would also show a change made behind
        // the first link.
        fs::create_directory_symlink(home / "real/sub", home / "real/link");
        fs::create_directories(cache_dir(home.path()));
        fs::create_symlink(home / c.target, cache_dir(home.path()) / "WebKit");
        // The listing starts at the home, so it covers the planted link, its target and everything
        // beside them.
        auto before = tree(home.path());
        EXPECT_EQ(answer(clear_http_cache_in(cache_dir(home.path()))), "ok") << c.what;
        EXPECT_EQ(tree(home.path()), before) << c.what;
    }
}

// Runs the clearing as an unprivileged account, since root is not held back by file modes.
// Removing an entry takes write permission on the directory that holds it, not on the entry, which
// decides what is left in each case. A WebKit that cannot be listed is an error, whereas entries
// that cannot be removed, or a cache directory that cannot be searched, still give "ok".
TEST(ClearHttpCache, HonoursPermissions) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& cache)> restrict;
        std::string answer;
        std::set<std::string> left; // what remains in WebKit
    };
    const std::set<std::string> everything{
        "a/", "a/locked/", "a/locked/f", "a/locked/inner/", "a/locked/inner/g", "b", "c/", "c/h"};
    const Case cases[] = {
        {"WebKit unreadable", [](const fs::path& c) { fs::permissions(c / "WebKit", fs::perms(0333)); },
         "Permission denied (os error 13)", everything},
        {"WebKit mode 000", [](const fs::path& c) { fs::permissions(c / "WebKit", fs::perms::none); },
         "Permission denied (os error 13)", everything},
        {"cache directory not searchable", [](const fs::path& c) { fs::permissions(c, fs::perms(0644)); },
         "ok", everything},
        // Entries of WebKit itself stay; the subdirectories, which may be written, are emptied first.
        {"WebKit read-only",
         [](const fs::path& c) { fs::permissions(c / "WebKit", fs::perms(0555)); },
         "ok",
         {"a/", "b", "c/"}},
        // The removal of "a" stops at what may not be removed; the other entries still go.
        {"a subdirectory may not be written",
         [](const fs::path& c) { fs::permissions(c / "WebKit/a/locked", fs::perms(0555)); },
         "ok",
         {"a/", "a/locked/", "a/locked/f", "a/locked/inner/", "a/locked/inner/g"}},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        fs::path cache = tmp / "cache";
        write_file(cache / "WebKit/a/locked/f", 1);
        write_file(cache / "WebKit/a/locked/inner/g", 1);
        write_file(cache / "WebKit/b", 1);
        write_file(cache / "WebKit/c/h", 1);
        // The tree changes hands before its modes are restricted, while every part of it can still
        // be reached.
        ASSERT_TRUE(zs::testing::give_to(Account::Nobody, tmp.path()));
        c.restrict(cache);
        auto seen = zs::testing::run_as(Account::Nobody, [&] { return answer(clear_http_cache_in(cache)); });
        // Two outcomes are nested here: whether the switch of account worked, and inside it the
        // answer of the clearing.
        ASSERT_TRUE(seen) << seen.error().message();
        EXPECT_EQ(*seen, c.answer) << c.what;
        // Opened again from the top down, because a cache directory at 0644 or a WebKit at 0333
        // could not be listed by an ordinary account.
        fs::permissions(cache, fs::perms(0755));
        fs::permissions(cache / "WebKit", fs::perms(0755));
        EXPECT_EQ(tree(cache / "WebKit"), c.left) << c.what;
    }
}

// With 2,100 levels the "/d" parts alone take 4,200 bytes, more than the 4,096 Linux allows for a
// path, so the chain cannot be removed by full path names. Holding one descriptor per level would
// fail as well, because just 128 may be open.
TEST(ClearHttpCache, RemovesAChainDeeperThanTheDescriptorLimit) {
    TempDir tmp("/dev/shm");
    fs::path webkit = tmp / "WebKit";
    fs::create_directories(webkit);
    make_chain(webkit, 2'100, 1);
    // Set after the chain is built, and destroyed before tmp, so the final rm -rf runs under the
    // old limit again.
    OpenFileLimit limit(128);
    EXPECT_EQ(answer(clear_http_cache_in(tmp.path())), "ok");
    EXPECT_TRUE(fs::is_empty(webkit));
}

// Four clearings work on the same tree, so each may find that another has already removed an entry
// it was about to handle. That must not count as an error.
TEST(ClearHttpCache, ConcurrentClearingsAllSucceed) {
    TempDir tmp("/dev/shm");
    fs::path webkit = tmp / "WebKit";
    for (int round = 0; round < 5; ++round) {
        // Makes 20 directories with 5 subdirectories of 10 files each, 1,000 files per round, to
        // give the threads enough work to overlap.
        for (int d = 0; d < 20; ++d)
            for (int f = 0; f < 50; ++f)
                write_file(webkit / std::to_string(d) / std::to_string(f % 5) / std::to_string(f), 1);
        // Needs WebKit to exist, which the writes above ensure, and to hold no "d", which holds
        // because the previous round left it empty.
        make_chain(webkit, 200, 1);
        // Sized before the threads start, so that each can write to its own element without the
        // vector moving.
        std::vector<std::string> answers(4);
        std::vector<std::thread> threads;
        for (auto& a : answers)
            threads.emplace_back([&] { a = answer(clear_http_cache_in(tmp.path())); });
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(answers, std::vector<std::string>(4, "ok"));
        EXPECT_TRUE(fs::is_empty(webkit));
    }
}

// Swaps the directory `name` in `dir` for a link to `target`, keeping it as "<name>.real", or swaps it back.
void flip(int dir, const char* name, const fs::path& target) {
    std::string real = std::string(name) + ".real";
    struct stat info {};
    // Looks at the entry itself, since following a link to a directory would make a swapped name
    // look unswapped.
    if (::fstatat(dir, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode)) {
        // The link is planted only if the rename worked. The clearing may have removed the
        // directory in the meantime, so failures are expected here and ignored.
        if (::renameat(dir, name, dir, real.c_str()) == 0)
            ::symlinkat(target.c_str(), dir, name);
    } else {
        ::unlinkat(dir, name, 0);
        ::renameat(dir, real.c_str(), dir, name);
    }
}

TEST(ClearHttpCache, NeverFollowsALinkSwappedInDuringTheWalk) {
    // A racer keeps swapping directories inside WebKit, at the top and one level down, for links to a
    // directory outside it that holds entries of the same names. Whatever the timing, nothing outside may
    // be removed.
    TempDir tmp("/dev/shm");
    fs::path webkit = tmp / "WebKit";
    fs::path outside = tmp / "outside";
    // Writes 40 files and the same 40 names again under "s". As outside and the directories in
    // WebKit share these names, a walk that followed a link would find entries to remove there.
    auto fill = [](const fs::path& dir) {
        for (int f = 0; f < 40; ++f) {
            write_file(dir / ("f" + std::to_string(f)), 1);
            write_file(dir / "s" / ("f" + std::to_string(f)), 1);
        }
    };
    fill(outside);
    auto kept = tree(outside);

    for (int round = 0; round < 30; ++round) {
        for (int d = 0; d < 8; ++d)
            fill(webkit / std::to_string(d));
        std::atomic<bool> done{false};
        std::thread racer([&] {
            // By handles, so that the racer itself never reaches outside through a link it made.
            zs::UniqueFd dir(::open(webkit.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            for (int i = 0; !done; i = (i + 1) % 8) {
                std::string name = std::to_string(i);
                // O_NOFOLLOW makes this fail while the name is a link, and then only the top level
                // is flipped back.
                if (zs::UniqueFd top(::openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
                    top)
                    flip(top.get(), "s", outside);
                flip(dir.get(), name.c_str(), outside);
            }
        });
        // Emptiness is not checked yet, because the racer may put a directory back after the walk
        // has passed it.
        EXPECT_EQ(answer(clear_http_cache_in(tmp.path())), "ok");
        done = true;
        // Joined before the assertion below, which can leave the test; destroying a thread that is
        // still joinable would end the process.
        racer.join();
        ASSERT_EQ(tree(outside), kept) << "round " << round;
        // With the racer stopped, this takes away leftover links and ".real" directories. A link
        // left as "0" would lead the next round's fill into outside.
        EXPECT_EQ(answer(clear_http_cache_in(tmp.path())), "ok");
        ASSERT_TRUE(fs::is_empty(webkit));
    }
}

} // namespace
