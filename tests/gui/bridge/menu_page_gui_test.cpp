// Menus a page makes, through the real bridge: shown by the declared status item as a panel reads them over
// a private bus (labels, check states, submenus, changes after they were set), as the calling window's menu
// bar, and as a pop-up; the user's clicks reach the page's listener with the item's id.

#include "app/lib/dispatch_command.hpp"
#include "bridge_app.hpp"
#include "loopback_server.hpp"
#include "platform/services/menu/menu_widgets_gtk.hpp"
#include "platform/services/tray/tray.hpp"
#include "tray_host.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <webkit2/webkit2.h>

namespace {

using zs::gui::BridgeApp;
using zs::gui::MenuEntry;
using zs::gui::settle_call;

// A page that keeps what its listeners got, as "<event>:<payload JSON>" in window.got.
constexpr const char* kListeningPage = R"(<!doctype html><title>menus</title><script>
window.got = [];
window.listenTo = (event) => {
  const handler = window.__ZS_INTERNALS__.transformCallback(
      (e) => window.got.push(e.event + ':' + JSON.stringify(e.payload)));
  return window.__ZS_INTERNALS__.invoke('plugin:event|listen', { event, handler });
};
window.make = async (args) => (await window.__ZS_INTERNALS__.invoke('plugin:menu|new', args)).rid;
</script><p>page</p>)";

zs::gui::HttpResponse page() {
    zs::gui::HttpResponse response;
    response.body = kListeningPage;
    return response;
}

// Waits in the page until window.got holds `count` entries, and answers them.
std::string got_when(int count) {
    return "return await new Promise((resolve) => {\n"
           "  const check = () => window.got.length >= " +
           std::to_string(count) +
           " ? resolve(window.got.join(' ')) : setTimeout(check, 5);\n"
           "  check();\n"
           "});";
}

// "Open, [x] Sync, More (About)": an exported menu as a panel reads it.
std::string shown(const std::vector<MenuEntry>& entries) {
    std::string out;
    for (const MenuEntry& entry : entries) {
        if (!out.empty())
            out += ", ";
        if (entry.type == "separator") {
            out += "---";
            continue;
        }
        if (entry.toggle_type == "checkmark")
            out += entry.toggle_state == 1 ? "[x] " : "[ ] ";
        out += entry.label;
        if (!entry.children.empty())
            out += " (" + shown(entry.children) + ")";
    }
    return out;
}

int entry_id(const std::vector<MenuEntry>& entries, const std::string& label) {
    for (const MenuEntry& entry : entries)
        if (entry.label == label)
            return entry.id;
    return -1;
}

class PageMenus : public ::testing::Test {
protected:
    void SetUp() override {
        // This process's session bus is the private one: the status items look it up when first built.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
        host.start_watcher();
        bridge_app = std::make_unique<BridgeApp>(app::lib::dispatch_command);
    }

    zs::gui::PrivateBus bus;
    zs::gui::TrayHost host{bus.address()};
    zs::gui::LoopbackServer server{[](const zs::gui::HttpRequest&) { return page(); }};
    std::unique_ptr<BridgeApp> bridge_app;
};

TEST_F(PageMenus, AMenuOnTheDeclaredStatusItemShowsOnTheBusFollowsChangesAndItsClicksReachThePage) {
    zs::TrayOptions declared;
    declared.id = "main";
    ASSERT_TRUE(zs::build_status_item(bridge_app->app(), std::move(declared)));
    ASSERT_TRUE(host.pump_until([&] { return host.registrations().size() == 1; }));
    const zs::gui::RegisteredItem item = host.registrations()[0];

    WebKitWebView* view = bridge_app->open("main", server.localhost_url("/"));
    ASSERT_TRUE(view);
    EXPECT_EQ(bridge_app->run(view, R"(const invoke = window.__ZS_INTERNALS__.invoke;
await listenTo('zs:menu:click');
window.open_rid = await make({ kind: 'MenuItem', id: 'open', text: 'Open_file' });
const sync = await make({ kind: 'Check', id: 'sync', text: 'Sync', checked: true });
const about = await make({ kind: 'MenuItem', id: 'about', text: 'About' });
const more = await make({ kind: 'Submenu', text: 'More', items: [about] });
const menu = await make({ kind: 'Menu', items: [window.open_rid, sync, more] });
const rid = await invoke('plugin:tray|get_by_id', { id: 'main' });
return await invoke('plugin:tray|set_menu', { rid, menu });)"),
              "null");
    // Labels travel mnemonic-escaped.
    ASSERT_TRUE(host.pump_until([&] {
        return shown(host.menu(item)) == "Open__file, [x] Sync, More (About)";
    })) << shown(host.menu(item));

    EXPECT_EQ(bridge_app->run(
                  view, settle_call("plugin:menu|set_text", "{ rid: window.open_rid, text: 'Opened' }")),
              "ok null");
    ASSERT_TRUE(host.pump_until([&] { return shown(host.menu(item)) == "Opened, [x] Sync, More (About)"; }))
        << shown(host.menu(item));

    const std::vector<MenuEntry> entries = host.menu(item);
    EXPECT_EQ(host.click_menu_entry(item, entry_id(entries, "Opened")), std::nullopt);
    EXPECT_EQ(bridge_app->run(view, got_when(1)), R"(zs:menu:click:{"id":"open"})");
    // A click on the check item turns it, on the bus too.
    EXPECT_EQ(host.click_menu_entry(item, entry_id(entries, "Sync")), std::nullopt);
    EXPECT_EQ(bridge_app->run(view, got_when(2)),
              R"(zs:menu:click:{"id":"open"} zs:menu:click:{"id":"sync"})");
    ASSERT_TRUE(host.pump_until([&] { return shown(host.menu(item)) == "Opened, [ ] Sync, More (About)"; }))
        << shown(host.menu(item));
    EXPECT_EQ(host.click_menu_entry(item, entries[2].children.at(0).id), std::nullopt);
    EXPECT_EQ(bridge_app->run(view, got_when(3)),
              R"(zs:menu:click:{"id":"open"} zs:menu:click:{"id":"sync"} zs:menu:click:{"id":"about"})");

    // The page going takes its menu off the item, which stays.
    webkit_web_view_load_uri(view, server.localhost_url("/second").c_str());
    ASSERT_TRUE(host.pump_until([&] { return host.menu(item).empty(); }));
    EXPECT_EQ(host.string_property(item, "Menu"), "/NO_DBUSMENU");
}

// The labels of a menu shell's items, with a submenu's own in parentheses.
std::string labels(GtkWidget* shell) {
    std::string out;
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
    for (GList* node = children; node; node = node->next) {
        if (!out.empty())
            out += ", ";
        if (GTK_IS_SEPARATOR_MENU_ITEM(node->data)) {
            out += "---";
            continue;
        }
        const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(node->data));
        out += label ? label : "?";
        if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(node->data)))
            out += " (" + labels(submenu) + ")";
    }
    g_list_free(children);
    return out;
}

GtkWidget* menu_bar_of(WebKitWebView* view) {
    GtkWidget* box = gtk_widget_get_parent(GTK_WIDGET(view));
    GList* children = gtk_container_get_children(GTK_CONTAINER(box));
    GtkWidget* bar = nullptr;
    for (GList* node = children; node; node = node->next)
        if (GTK_IS_MENU_BAR(node->data))
            bar = GTK_WIDGET(node->data);
    g_list_free(children);
    return bar;
}

// The item labelled `label` in the shell or its submenus.
GtkWidget* item_labelled(GtkWidget* shell, const std::string& label) {
    GtkWidget* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
    for (GList* node = children; node && !found; node = node->next) {
        if (!GTK_IS_MENU_ITEM(node->data) || GTK_IS_SEPARATOR_MENU_ITEM(node->data))
            continue;
        const char* text = gtk_menu_item_get_label(GTK_MENU_ITEM(node->data));
        if (text && label == text)
            found = GTK_WIDGET(node->data);
        else if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(node->data)))
            found = item_labelled(submenu, label);
    }
    g_list_free(children);
    return found;
}

// The pop-up menu on screen, if any.
GtkWidget* shown_popup() {
    GtkWidget* found = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* node = toplevels; node; node = node->next) {
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(node->data));
        if (child && GTK_IS_MENU(child) && gtk_widget_get_mapped(child))
            found = child;
    }
    g_list_free(toplevels);
    return found;
}

TEST_F(PageMenus, TheWindowShowsThePagesMenuAsItsBarUntilTheMenuGoesAndPopsItUpAtThePointer) {
    WebKitWebView* view = bridge_app->open("main", server.localhost_url("/"));
    ASSERT_TRUE(view);
    GtkWidget* own_bar = menu_bar_of(view);
    ASSERT_TRUE(own_bar);
    const std::string own = labels(own_bar);
    EXPECT_EQ(bridge_app->run(view, R"(const invoke = window.__ZS_INTERNALS__.invoke;
await listenTo('zs:menu:click');
const fresh = await make({ kind: 'MenuItem', id: 'new', text: 'New', accelerator: 'CmdOrCtrl+N' });
const wrap = await make({ kind: 'Check', id: 'wrap', text: 'Wrap' });
const files = await make({ kind: 'Submenu', text: 'Files', items: [fresh, wrap] });
const copy = await make({ kind: 'Predefined', item: 'Copy' });
const edit = await make({ kind: 'Submenu', text: 'Edit', items: [copy] });
window.menu = await make({ kind: 'Menu', items: [files, edit] });
window.files = files;
return await invoke('plugin:menu|set_as_window_menu', { rid: window.menu });)"),
              "null");
    GtkWidget* page_bar = menu_bar_of(view);
    ASSERT_TRUE(page_bar);
    EXPECT_EQ(labels(page_bar), "Files (New, Wrap), Edit (Copy)");

    // A click in the bar reaches the page.
    gtk_menu_item_activate(GTK_MENU_ITEM(item_labelled(page_bar, "New")));
    EXPECT_EQ(bridge_app->run(view, got_when(1)), R"(zs:menu:click:{"id":"new"})");

    // The pop-up opens at the pointer, in the calling window, and its clicks reach the page too.
    EXPECT_EQ(bridge_app->run(view, settle_call("plugin:menu|popup", "{ rid: window.files }")), "ok null");
    ASSERT_TRUE(bridge_app->run_until([] { return shown_popup() != nullptr; }));
    GtkWidget* popup = shown_popup();
    EXPECT_EQ(labels(popup), "New, Wrap");
    gtk_menu_item_activate(GTK_MENU_ITEM(item_labelled(popup, "Wrap")));
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(popup));
    EXPECT_EQ(bridge_app->run(view, got_when(2)),
              R"(zs:menu:click:{"id":"new"} zs:menu:click:{"id":"wrap"})");

    // Closing the menu gives the window its own bar back.
    EXPECT_EQ(bridge_app->run(view, settle_call("plugin:resources|close", "{ rid: window.menu }")),
              "ok null");
    GtkWidget* restored = menu_bar_of(view);
    ASSERT_TRUE(restored);
    EXPECT_EQ(labels(restored), own);
}

// Each submenu of the default bar: its label as written (a mnemonic marked "_"), whether the label takes
// the mnemonic, and the labels it holds.
struct BarMenu {
    std::string label;
    bool underline;
    std::string items;
};

std::vector<BarMenu> bar_menus(GtkWidget* bar) {
    std::vector<BarMenu> out;
    GList* children = gtk_container_get_children(GTK_CONTAINER(bar));
    for (GList* node = children; node; node = node->next) {
        GtkMenuItem* item = GTK_MENU_ITEM(node->data);
        const char* label = gtk_menu_item_get_label(item);
        GtkWidget* submenu = gtk_menu_item_get_submenu(item);
        out.push_back({label ? label : "", gtk_menu_item_get_use_underline(item) != FALSE,
                       submenu ? labels(submenu) : ""});
    }
    g_list_free(children);
    return out;
}

TEST_F(PageMenus, TheDefaultBarGivesEveryMenuAnAccessKeyAndHelpHoldsAbout) {
    WebKitWebView* view = bridge_app->open("main", server.localhost_url("/"));
    ASSERT_TRUE(view);
    GtkWidget* bar = menu_bar_of(view);
    ASSERT_TRUE(bar);
    const std::vector<BarMenu> menus = bar_menus(bar);
    ASSERT_EQ(menus.size(), 6U);
    for (const BarMenu& menu : menus) {
        EXPECT_TRUE(menu.label.starts_with("_") && menu.underline) << menu.label;
        EXPECT_FALSE(menu.items.empty()) << menu.label;
    }
    EXPECT_EQ(menus.back().label, "_Help");
    EXPECT_EQ(menus.back().items, "About Zelk Solen");
    EXPECT_EQ(menus[4].items, "Minimize, Maximize, ---, Close Window");

    // The product's menu open on screen, for whoever looks at it.
    gtk_window_present(GTK_WINDOW(gtk_widget_get_toplevel(bar)));
    GList* children = gtk_container_get_children(GTK_CONTAINER(bar));
    GtkWidget* product = GTK_WIDGET(children->data);
    g_list_free(children);
    ASSERT_TRUE(bridge_app->run_until([&] { return gtk_widget_get_mapped(bar) != FALSE; }));
    gtk_menu_shell_select_item(GTK_MENU_SHELL(bar), product);
    gtk_menu_item_activate(GTK_MENU_ITEM(product));
    GtkWidget* opened = gtk_menu_item_get_submenu(GTK_MENU_ITEM(product));
    bool drawn = false;
    const gulong drawing =
        g_signal_connect_after(opened, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, bool* seen) {
                                   *seen = true;
                                   return FALSE;
                               }),
                               &drawn);
    ASSERT_TRUE(bridge_app->run_until([&] { return drawn; }));
    g_signal_handler_disconnect(opened, drawing);
    // The frame drawn reaches the X server on the next turns of the loop.
    gdk_display_sync(gtk_widget_get_display(opened));
    gchar* standard_error = nullptr;
    gint status = -1;
    const gchar* argv[] = {ZS_IMPORT, "-window", "root", ZS_DEFAULT_MENU_SCREENSHOT, nullptr};
    EXPECT_TRUE(g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr,
                             nullptr, nullptr, &standard_error, &status, nullptr) &&
                status == 0)
        << (standard_error ? standard_error : "");
    g_free(standard_error);
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(bar));
}

TEST_F(PageMenus, AChangeToAShownMenuScalesNoIconAgain) {
    WebKitWebView* view = bridge_app->open("main", server.localhost_url("/"));
    ASSERT_TRUE(view);
    const std::size_t before = zs::gtk::menu_icon_scalings();
    EXPECT_EQ(bridge_app->run(view, R"(const invoke = window.__ZS_INTERNALS__.invoke;
const image = await invoke('plugin:image|new', { rgba: new Array(64 * 64 * 4).fill(200), width: 64, height: 64 });
const icons = [];
for (let i = 0; i < 8; ++i)
  icons.push(await make({ kind: 'Icon', text: 'Icon ' + i, icon: image }));
window.label = await make({ kind: 'MenuItem', text: 'Label' });
const files = await make({ kind: 'Submenu', text: 'Files', items: [...icons, window.label] });
window.menu = await make({ kind: 'Menu', items: [files] });
return await invoke('plugin:menu|set_as_window_menu', { rid: window.menu });)"),
              "null");
    // Eight entries share one image: it is scaled once, for the bar's size.
    EXPECT_EQ(zs::gtk::menu_icon_scalings() - before, 1U);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(bridge_app->run(view, "return await window.__ZS_INTERNALS__.invoke('plugin:menu|set_text', "
                                        "{ rid: window.label, text: 'Label " +
                                            std::to_string(i) + "' });"),
                  "null");
    EXPECT_TRUE(item_labelled(menu_bar_of(view), "Label 2"));
    EXPECT_EQ(zs::gtk::menu_icon_scalings() - before, 1U);
}

} // namespace
