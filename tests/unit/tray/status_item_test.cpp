/*
 * Checks the layers below the tray setup: the registry that hands out status item ids, the builder
 * that ties handlers to an item, and the helpers that turn pixels and labels into what the Linux
 * desktop expects. The builder tests send events through the fake runtime and watch which handlers
 * run. The registry and format tests need no fixture.
 */
#include "platform/services/menu/menu_mnemonics.hpp"
#include "platform/services/tray/status_item_format.hpp"
#include "tray_fixture.hpp"

#include <set>

namespace tray_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(StatusItemRegistry, FreshIdsAreUniqueAndNeverMainAndATakenIdIsRefusedUntilReleased) {
    zs::StatusItemRegistry registry;
    ASSERT_TRUE(registry.reserve(std::string("main")));
    // Seeded with "main", so an insert fails both for a repeated id and for a fresh one that
    // equals "main".
    std::set<std::string> ids{"main"};
    for (int i = 0; i < 100; ++i) {
        auto id = registry.reserve(std::nullopt);
        ASSERT_TRUE(id);
        EXPECT_TRUE(ids.insert(*id).second) << *id;
    }
    auto again = registry.reserve(std::string("main"));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "a tray icon with id `main` already exists");
    registry.release("main");
    EXPECT_TRUE(registry.reserve(std::string("main")));
}

// The handlers hold references to `seen`, so events may be sent only while this body runs. Icon
// events go by id: "main" reaches the second item alone, and "gone" matches none and adds no
// entry. The menu event reaches both listeners, in the order they were built.
TEST_F(TrayFixture, IconHandlersAreBoundToTheirStatusItemAndMenuListenersSeeEveryMenu) {
    std::vector<std::string> seen;
    auto first = zs::TrayIconBuilder()
                     .on_tray_icon_event([&](const zs::TrayIcon& tray, const zs::TrayIconEvent&) {
                         seen.push_back("icon 1 " + tray.id());
                     })
                     .on_menu_event([&](const zs::AppHandle&, const zs::MenuEvent& e) {
                         seen.push_back("menu 1 " + e.id);
                     })
                     .build(app);
    auto second = zs::TrayIconBuilder("main")
                      .on_tray_icon_event([&](const zs::TrayIcon& tray, const zs::TrayIconEvent&) {
                          seen.push_back("icon 2 " + tray.id());
                      })
                      .on_menu_event([&](const zs::AppHandle&, const zs::MenuEvent& e) {
                          seen.push_back("menu 2 " + e.id);
                      })
                      .build(app);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->id(), "main");

    runtime->send_tray_event({.id = "main"});
    runtime->send_tray_event({.id = first->id()});
    runtime->send_tray_event({.id = "gone"});
    runtime->send_menu_event("x");
    EXPECT_THAT(seen, ElementsAre("icon 2 main", "icon 1 " + first->id(), "menu 1 x", "menu 2 x"));
}

TEST_F(TrayFixture, AFailedBuildRegistersNoHandlerAndFreesItsId) {
    bool called = false;
    runtime->fail_next("build-tray", zs::Error::message("no status item"));
    auto failed =
        zs::TrayIconBuilder("main")
            .on_menu_event([&](const zs::AppHandle&, const zs::MenuEvent&) { called = true; })
            .on_tray_icon_event([&](const zs::TrayIcon&, const zs::TrayIconEvent&) { called = true; })
            .build(app);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "no status item");
    runtime->send_menu_event("show");
    runtime->send_tray_event({.id = "main"});
    EXPECT_FALSE(called);
    // Shows two things at once: the failed build gave "main" back, and the injected failure was
    // used up by one build.
    EXPECT_TRUE(zs::TrayIconBuilder("main").build(app));
}

TEST_F(TrayFixture, AThrowingHandlerIsLoggedAndTheOthersStillRun) {
    int later = 0;
    // The built icon is a temporary that is gone after this statement, yet its handler has to run
    // below: registration does not hang on the returned object. The throwing item is built first
    // so that its exception comes before the other handler's turn.
    ASSERT_TRUE(zs::TrayIconBuilder()
                    .on_menu_event(
                        [](const zs::AppHandle&, const zs::MenuEvent&) { throw std::runtime_error("boom"); })
                    .build(app));
    ASSERT_TRUE(zs::TrayIconBuilder()
                    .on_menu_event([&](const zs::AppHandle&, const zs::MenuEvent&) { ++later; })
                    .build(app));
    runtime->send_menu_event("show");
    EXPECT_EQ(later, 1);
    EXPECT_THAT(logged(), HasSubstr("[ERROR][zs::tray] an event handler failed: boom\n"));
}

// Alpha moves from the end of each pixel to its front: 11 22 33 44 becomes 44 11 22 33. The order
// is one of bytes, not of a native 32-bit word, which a little-endian machine would store as 33 22
// 11 44.
TEST(StatusItemFormat, PixmapIsArgbInNetworkByteOrder) {
    const std::vector<std::uint8_t> pixels{0x11, 0x22, 0x33, 0x44, 0xa1, 0xb2, 0xc3, 0xd4};
    const auto image = zs::RgbaImage::view_of({pixels, 2, 1});
    ASSERT_TRUE(image);
    EXPECT_THAT(zs::gtk::argb32_network_order(*image),
                ElementsAre(0x44, 0x11, 0x22, 0x33, 0xd4, 0xa1, 0xb2, 0xc3));
}

// GTK reads a single underscore in a label as the mark of an access key and a double one as a
// literal underscore. So each one is doubled: "__a_" has 3 and comes out with 6.
TEST(StatusItemFormat, LabelsKeepTheirUnderscores) {
    EXPECT_EQ(zs::gtk::escape_mnemonics("Clear Cache"), "Clear Cache");
    EXPECT_EQ(zs::gtk::escape_mnemonics("clear_cache"), "clear__cache");
    EXPECT_EQ(zs::gtk::escape_mnemonics("__a_"), "____a__");
}

} // namespace
} // namespace tray_test
