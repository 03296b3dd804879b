/*
 * Checks the store of site permission answers against real files in temporary directories. Answers
 * go in through remember, which writes the file, and the tests then open a fresh store on the same
 * path, so what they read comes from disk and not from memory. A decision has three states:
 * allowed, denied, or no answer yet. Files that are damaged, too large or not plain files must
 * load as having no answers.
 */
#include "platform/services/webview/site_permissions.hpp"

#include "platform/fs/fs.hpp"
#include "support/in_child.hpp"
#include "support/temp_dir.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using zs::SitePermission;

TEST(SitePermissions, AnswersSurviveAReloadPerOriginAndKind) {
    zs::testing::TempDir dir;
    // Neither parent directory exists yet, so the store has to create them before it can write.
    const fs::path file = dir / "WebKit/id/site-permissions.json";
    {
        zs::SitePermissions permissions(file);
        // On an optional, EXPECT_FALSE checks that there is no value. A remembered refusal holds a
        // value, false, and would fail here; it is compared with false instead, as below.
        EXPECT_FALSE(permissions.decision("https://a.test", SitePermission::Microphone));
        ASSERT_TRUE(permissions.remember("https://a.test", SitePermission::Microphone, true));
        ASSERT_TRUE(permissions.remember("https://a.test", SitePermission::Camera, false));
        ASSERT_TRUE(permissions.remember("https://b.test:8443", SitePermission::Notifications, true));
    }
    zs::SitePermissions reloaded(file);
    EXPECT_EQ(reloaded.decision("https://a.test", SitePermission::Microphone), true);
    EXPECT_EQ(reloaded.decision("https://a.test", SitePermission::Camera), false);
    EXPECT_FALSE(reloaded.decision("https://a.test", SitePermission::Notifications));
    // The port is part of the origin, so the answer for b.test:8443 does not count for b.test.
    EXPECT_FALSE(reloaded.decision("https://b.test", SitePermission::Notifications));
    EXPECT_EQ(reloaded.origins(SitePermission::Notifications, true),
              (std::vector<std::string>{"https://b.test:8443"}));
    // The camera does have an answer for a.test, but it is a refusal, and this asks for the
    // allowed origins.
    EXPECT_TRUE(reloaded.origins(SitePermission::Camera, true).empty());
}

TEST(SitePermissions, OneAnswerCountsForEveryOriginAndKindGiven) {
    zs::testing::TempDir dir;
    const fs::path file = dir / "site-permissions.json";
    const std::vector<std::string> origins{"file://", "https://a.test", "https://b.test"};
    const std::vector<SitePermission> asked{SitePermission::Microphone, SitePermission::Camera};
    // The store is a temporary that is gone after this statement. One call must write all six
    // pairs, three origins by two kinds.
    ASSERT_TRUE(zs::SitePermissions(file).remember(origins, asked, true));
    zs::SitePermissions reloaded(file);
    for (const std::string& origin : origins) {
        EXPECT_EQ(reloaded.decision(origin, SitePermission::Microphone), true) << origin;
        EXPECT_EQ(reloaded.decision(origin, SitePermission::Camera), true) << origin;
        EXPECT_FALSE(reloaded.decision(origin, SitePermission::Notifications)) << origin;
    }
}

TEST(SitePermissions, DamagedFileCountsAsNoAnswers) {
    zs::testing::TempDir dir;
    for (const char* content :
         {"", "not json", "[1,2]", R"({"https://a.test": {"camera": "yes"}, "x": 3})"}) {
        // Covers an empty file, text that is not JSON, a top-level array, and an object whose
        // values have the wrong types.
        ASSERT_TRUE(zs::fs::write_file(dir / "p.json", content));
        zs::SitePermissions permissions(dir / "p.json");
        EXPECT_FALSE(permissions.decision("https://a.test", SitePermission::Camera)) << content;
        // A damaged file must not block new answers: this one is stored and then read back by a
        // new store.
        ASSERT_TRUE(permissions.remember("https://a.test", SitePermission::Camera, true));
        EXPECT_EQ(zs::SitePermissions(dir / "p.json").decision("https://a.test", SitePermission::Camera),
                  true);
    }
}

TEST(SitePermissions, AFileThatIsNoPlainFileOrTooLargeLoadsNoAnswersWithoutWaiting) {
    zs::testing::TempDir dir;
    const fs::path file = dir / "site-permissions.json";
    const std::string answers = R"({"https://a.test": {"camera": true}})";
    // Blanks after the opening brace, so a cut-off read is no longer JSON.
    auto padded = [&](std::size_t size) {
        // One brace, size minus the length of the answers in blanks, then the answers without
        // their brace: exactly `size` bytes. A size below that length would wrap around.
        return "{" + std::string(size - answers.size(), ' ') + answers.substr(1);
    };
    constexpr std::size_t limit = 1024 * 1024;
    struct Case {
        const char* name;
        // ASSERT macros return from the enclosing function, so a failure here leaves only the
        // lambda and the loop goes on.
        std::function<void()> make;
        const char* camera;
    } cases[] = {
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "none"},
        {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", file); }, "none"},
        {"one byte over 1 MiB", [&] { ASSERT_TRUE(zs::fs::write_file(file, padded(limit + 1))); }, "none"},
        {"exactly 1 MiB", [&] { ASSERT_TRUE(zs::fs::write_file(file, padded(limit))); }, "allowed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Making the FIFO or the link fails if the name is taken. This removes a link itself, not
        // its target, and does nothing when no file is there yet.
        fs::remove(file);
        c.make();
        // In a child, so that a load that blocks or reads without end fails at the deadline.
        auto seen = zs::testing::run_in_child([&] {
            auto camera = zs::SitePermissions(file).decision("https://a.test", SitePermission::Camera);
            return std::string(camera ? (*camera ? "allowed" : "denied") : "none");
        });
        // A child that fails or runs out of time yields text starting with "child: ", which
        // matches no expected value and puts the reason in the failure message.
        EXPECT_EQ(seen ? *seen : "child: " + seen.error().message(), c.camera);
    }
}

} // namespace
