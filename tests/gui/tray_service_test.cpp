// The Linux status items against a watcher and host of the test's own on a private bus: what a panel
// reads of them, their menus, clicks, and registering again when the watcher comes back.

#include "platform/services/tray/status_items_gtk.hpp"
#include "platform/services/tray/tray.hpp"
#include "support/fake_runtime.hpp"
#include "tray_host.hpp"

#include <cstdlib>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using zs::gui::MenuEntry;
using zs::gui::RegisteredItem;

// Runs the real StatusItems against a TrayHost in the same process, joined only by the private
// bus. Tests build items from the two sets of options below, act as the panel through `host`, and
// compare what the handlers wrote into `seen`.
class StatusItemService : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test runs in a process of its own, so the process's session bus is this private one.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
        // The address has to be in the environment before this, because GLib opens its shared
        // session connection once and keeps the address it found then.
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "these tests need an X display (xvfb-run)";
        // Built here and not in the member's initializer, as it needs GTK and the bus address in
        // place.
        items = std::make_unique<zs::gtk::StatusItems>(runtime->services(), "com.zelksolen.desktop",
                                                       "Zelk Solen");
    }

    // As the manifest declares one: a template image, the menu on a left click, and nothing else.
    static zs::TrayOptions declared() {
        zs::TrayOptions options;
        options.id = "main";
        // Two by two pixels of four bytes each make the 16 bytes.
        options.image = zs::RgbaImage::copy_of({std::vector<std::uint8_t>(16, 9), 2, 2});
        options.icon_as_template = true;
        return options;
    }

    // Differs from declared() wherever the tests compare the two: no id, so build() supplies one,
    // and a tooltip, a menu and handlers. The handlers write through this fixture, so it must
    // outlive the item.
    zs::TrayOptions program_tray() {
        auto app = runtime->handle();
        auto item = [&](const char* id, const char* text) {
            return zs::MenuItem::make_text({.id = id, .text = text});
        };
        return zs::TrayOptions{
            .image = zs::RgbaImage::copy_of({std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}, 2, 1}),
            .tooltip = "Zelk Solen",
            .menu = zs::Menu::make({item("show", "Show Zelk Solen"), zs::MenuItem::make_separator(),
                                    item("clear_cache", "Clear Cache"), zs::MenuItem::make_separator(),
                                    item("quit", "Quit_Now")}),
            .show_menu_on_left_click = false,
            .on_menu_event = [this](const zs::AppHandle&,
                                    const zs::MenuEvent& event) { seen.push_back("menu " + event.id); },
            .on_icon_event =
                [this](const zs::TrayIcon& tray, const zs::TrayIconEvent& event) {
                    // Indexed by the button's numeric value, so the names must follow the enum's
                    // order; the expected strings of the click test depend on it.
                    const char* buttons[] = {"left", "right", "middle"};
                    seen.push_back("icon " + tray.id() + " " + buttons[static_cast<int>(event.button)] +
                                   (event.button_state == zs::MouseButtonState::Up ? " up" : " down") +
                                   " at " + std::to_string(static_cast<int>(event.x)) + "," +
                                   std::to_string(static_cast<int>(event.y)));
                }};
    }

    // The order of these members matters: the host connects to the bus in its initializer, so the
    // bus must come first, and it is then also ended after the host.
    zs::gui::PrivateBus bus;
    zs::gui::TrayHost host{bus.address()};
    std::shared_ptr<zs::testing::FakeRuntime> runtime = zs::testing::FakeRuntime::create();
    std::unique_ptr<zs::gtk::StatusItems> items;
    std::vector<std::string> seen;
};

TEST_F(StatusItemService, APanelSeesBothItemsWithTheirIconTooltipAndMenu) {
    host.start_watcher();
    // The order of the two builds decides which registration is which below: the declared item at
    // 0, the tray at 1.
    ASSERT_TRUE(items->build(declared()));
    auto tray_id = items->build(program_tray());
    ASSERT_TRUE(tray_id);
    ASSERT_TRUE(host.pump_until([&] { return host.registrations().size() == 2; }));

    const RegisteredItem declared = host.registrations()[0];
    const RegisteredItem tray = host.registrations()[1];
    // The items answer from this very process, so a host that blocked while waiting for a reply
    // would never get one.
    EXPECT_EQ(host.pid_of(tray.service), ::getpid());
    EXPECT_EQ(host.string_property(declared, "Id"), "com.zelksolen.desktop-main");
    EXPECT_EQ(host.string_property(tray, "Id"), "com.zelksolen.desktop-" + *tray_id);
    EXPECT_EQ(host.string_property(tray, "Title"), "Zelk Solen");
    EXPECT_EQ(host.string_property(tray, "Status"), "Active");
    EXPECT_EQ(host.tooltip_title(tray), "Zelk Solen");
    EXPECT_EQ(host.tooltip_title(declared), "");
    EXPECT_EQ(host.bool_property(declared, "ItemIsMenu"), true);
    EXPECT_EQ(host.bool_property(tray, "ItemIsMenu"), false);
    EXPECT_EQ(host.string_property(declared, "Menu"), "/NO_DBUSMENU");

    auto pixmaps = host.icon(tray);
    ASSERT_EQ(pixmaps.size(), 1u);
    EXPECT_EQ(pixmaps[0].width, 2);
    EXPECT_EQ(pixmaps[0].height, 1);
    // The image was given as RGBA and the panel gets ARGB, alpha moved to the front of each pixel:
    // 1,2,3,4 becomes 4,1,2,3 and 5,6,7,8 becomes 8,5,6,7.
    EXPECT_THAT(pixmaps[0].argb, ElementsAre(4, 1, 2, 3, 8, 5, 6, 7));

    std::vector<MenuEntry> menu;
    // The condition also stores the menu it read, so the last, non-empty answer is the one checked
    // below.
    ASSERT_TRUE(host.pump_until([&] { return !(menu = host.menu(tray)).empty(); }));
    ASSERT_EQ(menu.size(), 5u);
    // An underscore marks a mnemonic in a dbusmenu label, so the one in "Quit_Now" must arrive
    // doubled to be shown as itself. Separators carry no label.
    const char* labels[] = {"Show Zelk Solen", "", "Clear Cache", "", "Quit__Now"};
    const char* types[] = {"", "separator", "", "separator", ""};
    for (std::size_t i = 0; i < menu.size(); ++i) {
        EXPECT_EQ(menu[i].label, labels[i]) << i;
        EXPECT_EQ(menu[i].type, types[i]) << i;
        EXPECT_TRUE(menu[i].enabled) << i;
    }

    EXPECT_EQ(host.click_menu_entry(tray, menu[2].id), std::nullopt);
    // The click's reply may come before the handler has run, so the context is turned until
    // something is recorded.
    ASSERT_TRUE(host.pump_until([&] { return !seen.empty(); }));
    EXPECT_THAT(seen, ElementsAre("menu clear_cache"));
    EXPECT_NE(host.click_menu_entry(tray, 4242), std::nullopt) << "an unknown entry is refused";
    host.pump_for(100ms);
    // Still one entry after the pause, so the refused click did not reach the handler.
    EXPECT_EQ(seen.size(), 1u);

    seen.clear();
    // The declared item has no handler: its activation is accepted but must leave nothing in
    // `seen`.
    EXPECT_EQ(host.call(declared, "Activate"), std::nullopt);
    EXPECT_EQ(host.call(tray, "Activate", 11, 22), std::nullopt);
    EXPECT_EQ(host.call(tray, "SecondaryActivate", 3, 4), std::nullopt);
    EXPECT_EQ(host.call(tray, "ContextMenu", 5, 6), std::nullopt);
    // Scroll must succeed as well, yet it has no line in the expected list.
    EXPECT_EQ(host.call(tray, "Scroll", 1), std::nullopt);
    host.pump_for(100ms);
    // Activate is reported as the left button, SecondaryActivate as the middle and ContextMenu as
    // the right, each once, as a release, with the position the panel sent.
    EXPECT_THAT(seen, ElementsAre("icon " + *tray_id + " left up at 11,22",
                                  "icon " + *tray_id + " middle up at 3,4",
                                  "icon " + *tray_id + " right up at 5,6"));
}

TEST_F(StatusItemService, ItemsRegisterAgainWhenTheWatcherComesBack) {
    // Built with no watcher on the bus: that must not fail, and nothing can be registered yet.
    ASSERT_TRUE(items->build(program_tray()));
    host.pump_for(200ms);
    EXPECT_TRUE(host.registrations().empty());

    host.start_watcher();
    ASSERT_TRUE(host.pump_until([&] { return host.registrations().size() == 1; }));
    host.drop_watcher();
    // Gives the item time to see the name vanish before it returns.
    host.pump_for(200ms);
    host.start_watcher();
    // The host keeps earlier registrations over a restart, so the second one makes the count 2,
    // not 1.
    ASSERT_TRUE(host.pump_until([&] { return host.registrations().size() == 2; }));
    // The same path both times shows that the item registered its existing object again.
    EXPECT_EQ(host.registrations()[0].path, host.registrations()[1].path);
}

TEST_F(StatusItemService, ManyActivationsEachReachTheHandlerOnce) {
    host.start_watcher();
    ASSERT_TRUE(items->build(program_tray()));
    ASSERT_TRUE(host.pump_until([&] { return host.registrations().size() == 1; }));
    // Each call waits for its reply before the next is sent, so the activations arrive one after
    // another.
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(host.call(host.registrations()[0], "Activate", i, i), std::nullopt);
    // Leaves time for a late duplicate, so that exactly 300 rules out both lost and doubled
    // events.
    host.pump_for(100ms);
    EXPECT_EQ(seen.size(), 300u);
}

TEST_F(StatusItemService, ATakenIdIsRefused) {
    // No watcher runs here: the id is checked when the item is built, whether or not a panel is
    // there.
    ASSERT_TRUE(items->build(declared()));
    auto again = items->build(declared());
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "a tray icon with id `main` already exists");
}

} // namespace
