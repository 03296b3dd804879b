// The program's tray as a desktop shows it: to a StatusNotifierItem panel on the session bus, and, with no
// session bus, as icons in an XEmbed system tray.

#include "program.hpp"
#include "tray_host.hpp"
#include "tray_xembed.hpp"
#include "x_display.hpp"

#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zs::gui::MenuEntry;
using zs::gui::Program;
using zs::gui::RegisteredItem;
using zs::gui::TestHome;
using zs::gui::XDisplay;

constexpr const char* kTitle = "Zelk Solen | Business Communication Platform";

fs::path webkit_cache(const TestHome& home) {
    return home.path() / ".cache/com.zelksolen.desktop/WebKit";
}

void fill_webkit_cache(const TestHome& home) {
    fs::create_directories(webkit_cache(home) / "WebKitCache/Version 17/Records");
    std::ofstream(webkit_cache(home) / "WebKitCache/Version 17/Records/entry") << "cached";
}

// Waits, with `wait`, until main of `program` is on screen as `viewable` says; false if the program has gone.
template <typename Wait>
bool main_viewable(XDisplay& x, Program& program, bool viewable, Wait wait) {
    return wait([&] {
               auto window = x.find(program.pid(), kTitle);
               return (window && window->viewable == viewable) || !program.running();
           }) &&
           program.running();
}

// Closes main as a window manager would, which only hides it.
template <typename Wait>
void close_main(XDisplay& x, Program& program, Wait wait) {
    ASSERT_TRUE(main_viewable(x, program, true, wait)) << program.errors();
    auto window = x.find(program.pid(), kTitle);
    ASSERT_TRUE(window);
    x.request_close(window->id);
    ASSERT_TRUE(main_viewable(x, program, false, wait));
}

class TrayOnTheBus : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(x.open()) << "these tests need an X display (xvfb-run)"; }

    auto pump() {
        return [this](auto condition) { return host.pump_until(condition); };
    }

    XDisplay x;
    TestHome home;
    zs::gui::PrivateBus bus;
    zs::gui::TrayHost host{bus.address()};
};

TEST_F(TrayOnTheBus, APanelSeesBothItemsAndTheTraysClicksRevealMainClearTheCacheAndQuit) {
    fill_webkit_cache(home);
    host.start_watcher();
    Program program(home, "tray",
                    {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}, {"ZS_TEST_MAIN_URL", "about:blank"}});

    std::vector<RegisteredItem> items;
    ASSERT_TRUE(host.pump_until([&] {
        items.clear();
        // A copy: asking for a process id turns the main context, which may take more registrations.
        for (const auto& item : std::vector(host.registrations()))
            if (host.pid_of(item.service) == program.pid())
                items.push_back(item);
        return items.size() == 2 || !program.running();
    })) << program.errors();
    ASSERT_EQ(items.size(), 2u) << program.errors();
    // The declared item is built with the application, before the setup hook builds the tray.
    const RegisteredItem declared = items[0];
    const RegisteredItem tray = items[1];

    EXPECT_EQ(host.string_property(declared, "Id"), "com.zelksolen.desktop-main");
    EXPECT_EQ(host.bool_property(declared, "ItemIsMenu"), true);
    EXPECT_EQ(host.string_property(declared, "Menu"), "/NO_DBUSMENU");
    EXPECT_EQ(host.tooltip_title(declared), "");
    auto declared_icon = host.icon(declared);
    ASSERT_EQ(declared_icon.size(), 1u);
    EXPECT_EQ(declared_icon[0].width, 512);
    EXPECT_EQ(declared_icon[0].argb.size(), 512u * 512 * 4);

    EXPECT_NE(host.string_property(tray, "Id"), "com.zelksolen.desktop-main");
    EXPECT_EQ(host.string_property(tray, "Title"), "Zelk Solen");
    EXPECT_EQ(host.tooltip_title(tray), "Zelk Solen");
    EXPECT_EQ(host.bool_property(tray, "ItemIsMenu"), false);
    auto tray_icon = host.icon(tray);
    ASSERT_EQ(tray_icon.size(), 1u);
    EXPECT_EQ(tray_icon[0].width, 32);
    EXPECT_EQ(tray_icon[0].height, 32);
    ASSERT_EQ(tray_icon[0].argb.size(), 4096u);

    std::vector<MenuEntry> menu;
    ASSERT_TRUE(host.pump_until([&] { return !(menu = host.menu(tray)).empty(); }));
    std::vector<std::string> shown;
    for (const auto& entry : menu)
        shown.push_back(entry.type == "separator" ? "--"
                                                  : entry.label + (entry.enabled ? "" : " (disabled)"));
    EXPECT_THAT(shown, ::testing::ElementsAre("Show Zelk Solen", "--", "Clear Cache", "--", "Quit"));

    // Closing hides main; a click on the declared item does nothing, one on the tray brings main back.
    close_main(x, program, pump());
    EXPECT_EQ(host.call(declared, "Activate"), std::nullopt);
    host.pump_for(500ms);
    EXPECT_TRUE(main_viewable(x, program, false, pump())) << "the declared item has no handler";
    EXPECT_EQ(host.call(tray, "Activate"), std::nullopt);
    EXPECT_TRUE(main_viewable(x, program, true, pump()));

    EXPECT_EQ(host.click_menu_entry(tray, menu[2].id), std::nullopt);
    EXPECT_TRUE(
        host.pump_until([&] { return !fs::exists(webkit_cache(home) / "WebKitCache/Version 17/Records"); }));
    EXPECT_TRUE(fs::is_directory(webkit_cache(home)));

    EXPECT_EQ(host.click_menu_entry(tray, menu[4].id), std::nullopt);
    EXPECT_EQ(program.wait(30s), 0) << program.errors();
}

class TrayWithoutABus : public ::testing::Test {
protected:
    // The X tray and the program on a display of their own: other tests' icons stay out of this tray.
    zs::gui::TrayDisplay display;
    XDisplay x;
    TestHome home;
};

TEST_F(TrayWithoutABus, IconsSitInTheXTrayAndTheTrayIconRevealsMainAndQuitsFromItsMenu) {
    ASSERT_TRUE(x.open());
    Program program(
        home, "xembed",
        {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}, {"ZS_TEST_MAIN_URL", "about:blank"}});

    std::optional<unsigned long> declared, tray;
    ASSERT_TRUE(zs::gui::eventually([&] {
        declared = zs::gui::find_window_by_class("com\\.zelksolen\\.desktop-main");
        tray = zs::gui::find_window_by_class("com\\.zelksolen\\.desktop-zs-[0-9]+");
        return (declared && tray) || !program.running();
    })) << program.errors();
    ASSERT_TRUE(declared && tray) << program.errors();

    auto wait = [](auto condition) { return zs::gui::eventually(condition); };
    close_main(x, program, wait); // main covers the tray while it is shown

    auto click = [](unsigned long window, const char* button) {
        auto at = zs::gui::geometry_of(window);
        ASSERT_TRUE(at);
        ASSERT_TRUE(zs::gui::xdotool({"mousemove", std::to_string(at->x + at->width / 2),
                                      std::to_string(at->y + at->height / 2), "click", button}));
    };
    click(*declared, "1");
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(main_viewable(x, program, false, wait)) << "the declared item has no handler";
    click(*tray, "1");
    ASSERT_TRUE(main_viewable(x, program, true, wait));

    close_main(x, program, wait);
    click(*tray, "3");
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(zs::gui::save_screen(ZS_TRAY_MENU_SCREENSHOT));
    // The menu holds the keyboard: the last entry is "Quit".
    ASSERT_TRUE(zs::gui::xdotool({"key", "Up", "Return"}));
    EXPECT_EQ(program.wait(30s), 0) << program.errors();
}

} // namespace
