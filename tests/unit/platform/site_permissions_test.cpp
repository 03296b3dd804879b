#include "platform/site_permissions.hpp"

#include "platform/fs.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using zs::SitePermission;

TEST(SitePermissions, AnswersSurviveAReloadPerOriginAndKind) {
    zs::testing::TempDir dir;
    const fs::path file = dir / "WebKit/id/site-permissions.json";
    {
        zs::SitePermissions permissions(file);
        EXPECT_FALSE(permissions.decision("https://a.test", SitePermission::Microphone));
        ASSERT_TRUE(permissions.remember("https://a.test", SitePermission::Microphone, true));
        ASSERT_TRUE(permissions.remember("https://a.test", SitePermission::Camera, false));
        ASSERT_TRUE(permissions.remember("https://b.test:8443", SitePermission::Notifications, true));
    }
    zs::SitePermissions reloaded(file);
    EXPECT_EQ(reloaded.decision("https://a.test", SitePermission::Microphone), true);
    EXPECT_EQ(reloaded.decision("https://a.test", SitePermission::Camera), false);
    EXPECT_FALSE(reloaded.decision("https://a.test", SitePermission::Notifications));
    EXPECT_FALSE(reloaded.decision("https://b.test", SitePermission::Notifications));
    EXPECT_EQ(reloaded.origins(SitePermission::Notifications, true),
              (std::vector<std::string>{"https://b.test:8443"}));
    EXPECT_TRUE(reloaded.origins(SitePermission::Camera, true).empty());
}

TEST(SitePermissions, DamagedFileCountsAsNoAnswers) {
    zs::testing::TempDir dir;
    for (const char* content :
         {"", "not json", "[1,2]", R"({"https://a.test": {"camera": "yes"}, "x": 3})"}) {
        ASSERT_TRUE(zs::fs::write_file(dir / "p.json", content));
        zs::SitePermissions permissions(dir / "p.json");
        EXPECT_FALSE(permissions.decision("https://a.test", SitePermission::Camera)) << content;
        ASSERT_TRUE(permissions.remember("https://a.test", SitePermission::Camera, true));
        EXPECT_EQ(zs::SitePermissions(dir / "p.json").decision("https://a.test", SitePermission::Camera),
                  true);
    }
}

} // namespace
