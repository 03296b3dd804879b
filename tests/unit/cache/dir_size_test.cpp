#include "app/cache/dir_size.hpp"

#include "fixture.hpp"
#include "support/unprivileged.hpp"

#include "platform/core/task_pool.hpp"

#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using app::cache::dir_size;
using app::cache::dir_sizes;
using namespace cache_test;
using zs::testing::Account;

TEST(DirSize, CountsWhatLiesBelowThePathOnly) {
    TempDir tmp;
    write_file(tmp / "outside/big", 100'000);
    write_file(tmp / "tree/a", 10);
    write_file(tmp / "tree/b", 20);
    write_file(tmp / "tree/sub/c", 5);
    write_file(tmp / "tree/.hidden", 7);
    fs::create_directories(tmp / "tree/empty/emptier");
    fs::create_symlink(tmp / "outside/big", tmp / "tree/to-file"); // adds its own length only
    fs::create_symlink(tmp / "outside", tmp / "tree/sub/to-dir");  // not entered
    fs::create_symlink("nowhere", tmp / "tree/dangling");
    fs::create_hard_link(tmp / "tree/a", tmp / "tree/sub/a-again"); // counts twice
    fs::create_directories(tmp / "only-empty/one/two");
    fs::create_symlink(tmp / "tree", tmp / "link-to-tree");
    fs::create_symlink(tmp / "tree/a", tmp / "link-to-file");
    fs::create_symlink("nowhere", tmp / "dangling");
    write_file(tmp / "sparse/file", std::uint64_t(1) << 40);

    const std::uint64_t links = (tmp / "outside/big").string().size() + (tmp / "outside").string().size() + 7;
    const std::uint64_t tree_size = 10 + 20 + 5 + 7 + 10 + links;
    const struct {
        const char* path;
        std::uint64_t size;
    } cases[] = {
        {"tree", tree_size},
        {"link-to-tree", tree_size},
        {"tree/empty", 0},
        {"only-empty", 0},
        {"missing", 0},
        {"tree/a", 0},
        {"link-to-file", 0},
        {"dangling", 0},
        {"sparse", std::uint64_t(1) << 40},
        {"tree/sub", 5 + 10 + (tmp / "outside").string().size()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dir_size(tmp / c.path), c.size) << c.path;
    EXPECT_EQ(dir_size(tmp / "tree"), find_size(tmp / "tree"));
}

TEST(DirSize, WrapsModulo2To64) {
    // tmpfs takes sparse files up to 2^63 - 1 bytes.
    TempDir tmp("/dev/shm");
    const std::uint64_t largest = (std::uint64_t(1) << 63) - 1;
    write_file(tmp / "a", largest);
    write_file(tmp / "sub/b", largest);
    write_file(tmp / "sub/c", 3);
    EXPECT_EQ(dir_size(tmp.path()), 1u);
}

// A random tree of files, hidden names, links of every kind, hard links and empty directories, with a deep
// branch, at `tmp`/root; `tmp`/link-to-root leads to it.
fs::path make_generated_tree(const TempDir& tmp) {
    fs::path root = tmp / "root";
    std::mt19937 random(20261217);
    std::vector<fs::path> dirs{root};
    fs::create_directories(root);
    for (int i = 0; i < 1500; ++i) {
        const fs::path& parent = dirs[random() % dirs.size()];
        std::string name = (random() % 5 == 0 ? "." : "") + std::to_string(i);
        switch (random() % 8) {
        case 0:
        case 1:
            fs::create_directory(parent / name);
            dirs.push_back(parent / name);
            break;
        case 2:
            fs::create_symlink(dirs[random() % dirs.size()], parent / name);
            break;
        case 3:
            fs::create_symlink(std::string(random() % 50 + 1, 'n'), parent / name);
            break;
        default:
            write_file(parent / name, random() % 5000);
        }
    }
    make_chain(dirs[random() % dirs.size()], 300, 3);
    write_file(root / "linked", 1234);
    fs::create_hard_link(root / "linked", dirs[random() % dirs.size()] / "hard");
    fs::create_symlink(root, tmp / "link-to-root");
    return root;
}

// The walk must agree with find whatever its handle cap.
TEST(DirSize, AgreesWithFindOnAGeneratedTree) {
    TempDir tmp;
    const fs::path root = make_generated_tree(tmp);
    const std::uint64_t expected = find_size(root);
    ASSERT_GT(expected, 1'000'000u);
    for (std::size_t max_open : {2u, 3u, 5u, 64u, 100'000u})
        EXPECT_EQ(dir_size(root, max_open), expected) << "at most " << max_open << " open";
    EXPECT_EQ(dir_size(tmp / "link-to-root", 4), expected);
}

// Each path's own total, whoever walked which part of it, and whether or not any helper ever ran.
TEST(DirSizes, WalkedTogetherEachAgreesWithFind) {
    TempDir tmp;
    const fs::path root = make_generated_tree(tmp);
    fs::create_directory(root / "deep"); // deeper than the smallest cap below, where helpers may take it
    make_chain(root / "deep", 200, 7);
    const std::uint64_t expected = find_size(root);
    const fs::path paths[] = {root, tmp / "missing", root / "linked", tmp / "link-to-root", root / "deep"};
    const std::vector<std::uint64_t> want{expected, 0, 0, expected, find_size(root / "deep")};
    zs::TaskPool pool(4);
    const auto on_pool = [&](std::function<void()> task) { pool.spawn(std::move(task)); };
    const auto never = [](std::function<void()>) {};
    for (std::size_t helpers : {0u, 1u, 3u, 8u})
        for (std::size_t max_open : {2u, 64u}) {
            EXPECT_EQ(dir_sizes(paths, on_pool, helpers, max_open), want)
                << helpers << " helpers, at most " << max_open << " open";
        }
    EXPECT_EQ(dir_sizes(paths, never, 3), want) << "helpers that never start";
}

TEST(DirSize, MeasuresAChainDeeperThanTheDescriptorLimitInFull) {
    TempDir tmp("/dev/shm");
    make_chain(tmp.path(), 2'100, 10);
    ASSERT_EQ(find_size(tmp.path()), 21'000u);
    OpenFileLimit limit(128);
    EXPECT_EQ(dir_size(tmp.path()), 21'000u);
    // With no cap of its own the walk still gets through when descriptors run out.
    EXPECT_EQ(dir_size(tmp.path(), 1'000'000), 21'000u);
}

TEST(DirSize, SkipsWhatMayNotBeReadAndCountsTheRest) {
    TempDir tmp;
    write_file(tmp / "tree/a", 10);
    write_file(tmp / "tree/locked/b", 1000);
    write_file(tmp / "tree/open/c", 5);
    write_file(tmp / "closed/inner/d", 9);
    ASSERT_TRUE(zs::testing::give_to(Account::Nobody, tmp.path()));
    fs::permissions(tmp / "tree/locked", fs::perms::none);
    fs::permissions(tmp / "closed", fs::perms::owner_read); // listable, not searchable

    auto sizes = zs::testing::run_as(Account::Nobody, [&] {
        std::string text = std::to_string(dir_size(tmp / "tree")) + " " +
                           std::to_string(dir_size(tmp / "tree/locked")) + " " +
                           std::to_string(dir_size(tmp / "closed/inner")) + " " +
                           std::to_string(dir_size(tmp / "closed"));
        // Walked together, with every subdirectory handed to a helper.
        zs::TaskPool pool(2);
        const fs::path paths[] = {tmp / "tree", tmp / "tree/locked", tmp / "closed/inner", tmp / "closed"};
        for (std::uint64_t size : dir_sizes(
                 paths, [&](auto task) { pool.spawn(std::move(task)); }, 2))
            text += " " + std::to_string(size);
        return text;
    });
    ASSERT_TRUE(sizes) << sizes.error().message();
    EXPECT_EQ(*sizes, "15 0 0 0 15 0 0 0");
}

TEST(DirSize, FindsItsWayBackPastADirectoryThatMayNotBeSearched) {
    // With two handles at most, leaving "x" means reopening its set-aside parent; "x" may be listed but
    // not searched, so its ".." is out of reach and the walk has to come down from the root again.
    TempDir tmp;
    fs::path parent = tmp / "root/p";
    fs::create_directories(parent / "x/sub");
    for (int i = 0; i < 20; ++i)
        write_file(parent / ("y" + std::to_string(i)) / "f", 11);
    write_file(parent / "s", 7);
    write_file(tmp / "root/t", 3);
    ASSERT_TRUE(zs::testing::give_to(Account::Nobody, tmp.path()));
    fs::permissions(parent / "x", fs::perms::owner_read);

    auto size = zs::testing::run_as(Account::Nobody, [&] {
        // Walked together, "p" may be a helper's top directory: its way back starts from its own handle.
        zs::TaskPool pool(2);
        const fs::path paths[] = {tmp / "root"};
        const auto together = dir_sizes(
            paths, [&](auto task) { pool.spawn(std::move(task)); }, 2, 2);
        return std::to_string(dir_size(tmp / "root", 2)) + " " + std::to_string(together.at(0));
    });
    ASSERT_TRUE(size) << size.error().message();
    const std::string one = std::to_string(20 * 11 + 7 + 3);
    EXPECT_EQ(*size, one + " " + one);
}

} // namespace
