// Status items a page reaches through the real bridge, as a panel sees them over a private bus: the
// declared one it changes, the ones it makes and which go with it, and the program's own it never reaches.

#include "platform/services/tray/tray.hpp"
#include "status_item_page.hpp"

#include <gtest/gtest.h>
#include <string>
#include <webkit2/webkit2.h>

namespace {

// Drives the tray commands from a web page and checks each effect from the panel's side, through
// what the status items publish on the private bus. The program builds two items first, then a
// page served over loopback changes one by its id, fails to reach the other, and makes a third. A
// second page load then shows which of the three outlive the page. The bus updates arrive
// asynchronously, so the panel's loop or the app's is pumped until the expected state shows before
// it is compared.
zs::gui::HttpResponse page() {
    zs::gui::HttpResponse response;
    response.body = "<!doctype html><title>tray</title><p>page</p>";
    return response;
}

class PageTray : public zs::gui::StatusItemPage {
protected:
    PageTray() : StatusItemPage(page) {}
};

TEST_F(PageTray, ThePageChangesTheDeclaredItemItsOwnGoWithItAndTheProgramsStaysOutOfReach) {
    zs::TrayOptions declared;
    declared.id = "main";
    declared.tooltip = "declared";
    ASSERT_TRUE(zs::build_status_item(bridge_app->app(), std::move(declared)));
    zs::TrayOptions program;
    program.tooltip = "Zelk Solen";
    auto own = zs::build_status_item(bridge_app->app(), std::move(program));
    ASSERT_TRUE(own);
    // Both items must have registered before the list is indexed: the entries are told apart by
    // position alone, the declared item first because it was built first.
    ASSERT_TRUE(host.pump_until([&] { return host.registrations().size() == 2; }));
    const zs::gui::RegisteredItem main_item = host.registrations()[0];
    const zs::gui::RegisteredItem own_item = host.registrations()[1];

    WebKitWebView* view = bridge_app->open("main", server.localhost_url("/first"));
    ASSERT_TRUE(view);
    EXPECT_EQ(bridge_app->run(view, R"(const invoke = window.__ZS_INTERNALS__.invoke;
const rid = await invoke('plugin:tray|get_by_id', { id: 'main' });
const icon = await invoke('plugin:image|new', { rgba: [255, 0, 0, 255, 0, 0, 255, 128], width: 2, height: 1 });
await invoke('plugin:tray|set_icon', { rid, icon });
await invoke('plugin:tray|set_tooltip', { rid, tooltip: 'changed by the page' });
return 'set';)"),
              "set");
    ASSERT_TRUE(host.pump_until([&] { return host.tooltip_title(main_item) == "changed by the page"; }));
    // The page sent two RGBA pixels, opaque red and half-transparent blue. Moving alpha to the
    // front turns 255,0,0,255 into 255,255,0,0 and 0,0,255,128 into 128,0,0,255, so a swapped
    // channel or a lost alpha would show.
    auto pixmaps = host.icon(main_item);
    ASSERT_EQ(pixmaps.size(), 1U);
    EXPECT_EQ(pixmaps[0].width, 2);
    EXPECT_EQ(pixmaps[0].height, 1);
    // ARGB in network order.
    EXPECT_EQ(pixmaps[0].argb, (std::vector<unsigned char>{255, 255, 0, 0, 128, 0, 0, 255}));

    // Here the page is even given the item's real id. The lookup answers null and the removal
    // rejects; the rejection is turned into a value so that both outcomes come back in one JSON
    // array.
    EXPECT_EQ(bridge_app->run(view, "const invoke = window.__ZS_INTERNALS__.invoke;\n"
                                    "const found = await invoke('plugin:tray|get_by_id', { id: '" +
                                        *own +
                                        "' });\n"
                                        "const removed = await invoke('plugin:tray|remove_by_id', { id: '" +
                                        *own +
                                        "' }).then(() => 'removed', (error) => error);\n"
                                        "return JSON.stringify([found, removed]);"),
              "[null,\"Command plugin:tray|remove_by_id: no tray icon has the id `" + *own + "`\"]");
    EXPECT_EQ(host.tooltip_title(own_item), "Zelk Solen");

    EXPECT_EQ(bridge_app->run(view, "const made = await window.__ZS_INTERNALS__.invoke('plugin:tray|new', "
                                    "{ tooltip: 'made by the page' });\nreturn typeof made.rid;"),
              "number");
    ASSERT_TRUE(host.pump_until([&] { return host.registrations().size() == 3; }));
    const zs::gui::RegisteredItem made_item = host.registrations()[2];
    EXPECT_EQ(host.tooltip_title(made_item), "made by the page");

    webkit_web_view_load_uri(view, server.localhost_url("/second").c_str());
    // The address is checked as well, since "not loading" could also describe the first page
    // before the new load has begun.
    ASSERT_TRUE(bridge_app->run_until([&] {
        return !webkit_web_view_is_loading(view) &&
               std::string(webkit_web_view_get_uri(view)).ends_with("/second");
    }));
    // The page's item is off the bus; the declared one stays as the page left it, the program's untouched.
    ASSERT_TRUE(host.pump_until([&] { return !host.tooltip_title(made_item); }));
    EXPECT_EQ(host.tooltip_title(main_item), "changed by the page");
    EXPECT_EQ(host.tooltip_title(own_item), "Zelk Solen");
}

} // namespace
