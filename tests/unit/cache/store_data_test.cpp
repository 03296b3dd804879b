/*
 * Checks which entries the clearing of the app's store data removes, and which it must leave. The
 * name rule is tested alone first, then through clear_app_store_data on a full directory, where
 * the name and the kind of entry both count. The remaining tests change what stands at the data
 * path and who may read or write it. As with the cache, listings of the tree show the effect and
 * the error text shows the answer.
 */
#include "app/cache/store_data.hpp"

#include "fixture.hpp"
#include "support/unprivileged.hpp"

#include <gtest/gtest.h>

namespace {

using app::cache::clear_app_store_data;
using app::cache::clear_app_store_data_in;
using app::cache::has_json_extension;
using namespace cache_test;
using zs::testing::Account;

TEST(HasJsonExtension, MatchesTheBytesAfterTheLastDotExactly) {
    // The name splits at its last dot, and a dot in first place does not start an extension. So
    // "..json" is "." plus "json" and matches, while ".json" is a name without an extension and
    // "notes.json." has an empty one. The comparison is by bytes, which is why "JSON" fails and a
    // name that is not valid UTF-8 can pass.
    const struct {
        std::string name;
        bool matches;
    } cases[] = {
        {"cache-settings.json", true},
        {".window-state.json", true},
        {"notes.tar.json", true},
        {"..json", true},
        {"\xFF\xFE.json", true},
        {".json", false},
        {"json", false},
        {"notes.JSON", false},
        {"notes.Json", false},
        {"notes.jsonl", false},
        {"notes.json.bak", false},
        {"notes.json.", false},
        {"setup-complete", false},
        {"_setup.html", false},
        {"notes.xjson", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(has_json_extension(c.name), c.matches) << c.name;
}

TEST(ClearAppStoreData, RemovesOnlyJsonEntriesDirectlyInTheDataDirectory) {
    TempDir home;
    fs::path data = data_dir(home.path());
    for (const char* name : {"cache-settings.json", ".window-state.json", "notes.tar.json", "..json", ".json",
                             "json", "notes.JSON", "notes.jsonl", "notes.json.bak", "notes.json.",
                             "setup-complete", "_setup.html", "\xFF\xFE.json", "store.json"})
        write_file(data / name, 3);
    // Directories stay whatever their name, and a matching file one level down is not looked at.
    write_file(data / "settings.json/inner.json", 1);
    fs::create_directories(data / "empty.json");
    write_file(data / "sub/data.json", 1);
    write_file(home / "outside/target.json", 5);
    fs::create_directories(home / "outside/dir.json");
    // The link's own name decides, not its target's: "link.json" and "dirlink.json" go, while
    // "link" stays although it leads to a .json file.
    fs::create_symlink(home / "outside/target.json", data / "link.json");
    fs::create_symlink(home / "outside/dir.json", data / "dirlink.json");
    fs::create_symlink(home / "outside/target.json", data / "link");
    auto outside = tree(home / "outside");

    auto runtime = runtime_with_home(home.path());
    auto cleared = clear_app_store_data(runtime->handle());
    ASSERT_TRUE(cleared) << cleared.error().message();
    // Of 22 entries 8 go: six files and the two links with a matching name. The 14 listed here
    // stay.
    EXPECT_EQ(tree(data), (std::set<std::string>{".json", "json", "notes.JSON", "notes.jsonl",
                                                 "notes.json.bak", "notes.json.", "setup-complete",
                                                 "_setup.html", "settings.json/", "settings.json/inner.json",
                                                 "empty.json/", "sub/", "sub/data.json", "link"}));
    EXPECT_EQ(tree(home / "outside"), outside);

    // A second run finds nothing to remove and still succeeds, leaving the same 14 entries.
    EXPECT_TRUE(clear_app_store_data(runtime->handle()));
    EXPECT_EQ(tree(data).size(), 14u);
}

// Takes one data path through several states in turn, using the same app handle throughout. Each
// state has to be removed before the next can be created under that name.
TEST(ClearAppStoreData, HandlesAMissingLinkedOrNonDirectoryPath) {
    TempDir home;
    fs::path data = data_dir(home.path());
    auto runtime = runtime_with_home(home.path());
    auto app = runtime->handle();

    // Missing: success, and nothing is created.
    EXPECT_TRUE(clear_app_store_data(app));
    // Checks the topmost missing directory, so that not even a parent may have been created.
    EXPECT_FALSE(fs::exists(home / ".local"));

    fs::create_directories(data.parent_path());
    fs::create_symlink(home / "nowhere", data);
    EXPECT_TRUE(clear_app_store_data(app));
    EXPECT_TRUE(fs::is_symlink(data));

    // A link to a directory: that directory's entries go.
    write_file(home / "real/a.json", 1);
    write_file(home / "real/b.txt", 1);
    // Removes the link itself; whatever it leads to is untouched.
    fs::remove(data);
    // Unlike a link named WebKit in the cache directory, a link at the data path is followed.
    fs::create_directory_symlink(home / "real", data);
    EXPECT_TRUE(clear_app_store_data(app));
    EXPECT_EQ(tree(home / "real"), (std::set<std::string>{"b.txt"}));

    fs::remove(data);
    write_file(data, 4);
    auto refused = clear_app_store_data(app);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Not a directory (os error 20)");
    // The refusal must also leave the file's four bytes in place.
    EXPECT_EQ(fs::file_size(data), 4u);
}

// Both files survive in all three cases, but the answers differ. A directory that cannot be listed
// is an error; one that lists but refuses removals, or whose parent cannot be searched, gives
// "ok".
TEST(ClearAppStoreData, HonoursPermissions) {
    struct Case {
        const char* what;
        fs::perms data_mode;
        fs::perms parent_mode;
        std::string answer;
    };
    const Case cases[] = {
        {"unreadable", fs::perms(0333), fs::perms(0755), "Permission denied (os error 13)"},
        {"read-only", fs::perms(0555), fs::perms(0755), "ok"},
        {"parent not searchable", fs::perms(0755), fs::perms(0644), "ok"},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        fs::path data = tmp / "parent/data";
        write_file(data / "a.json", 1);
        write_file(data / "b.json", 1);
        ASSERT_TRUE(zs::testing::give_to(Account::Nobody, tmp.path()));
        fs::permissions(data, c.data_mode);
        // Comes after the mode of data, because without search permission on the parent an
        // ordinary account could no longer reach data by its path.
        fs::permissions(tmp / "parent", c.parent_mode);
        auto answer = zs::testing::run_as(Account::Nobody, [&] {
            auto cleared = clear_app_store_data_in(data);
            return cleared ? std::string("ok") : cleared.error().message();
        });
        ASSERT_TRUE(answer) << answer.error().message();
        EXPECT_EQ(*answer, c.answer) << c.what;
        EXPECT_EQ(tree(data), (std::set<std::string>{"a.json", "b.json"})) << c.what;
    }
}

} // namespace
