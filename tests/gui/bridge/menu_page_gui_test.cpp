// Menus a page makes, through the real bridge: shown by the declared status item as a panel reads them over
// a private bus (labels, check states, submenus, changes after they were set), as the calling window's menu
// bar, and as a pop-up; the user's clicks reach the page's listener with the item's id.

#include "platform/services/menu/menu_widgets_gtk.hpp"
#include "platform/services/tray/tray.hpp"
#include "status_item_page.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <webkit2/webkit2.h>

namespace {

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

// Takes no request, so the body cannot depend on the path asked for: a page loaded after a
// navigation starts with the same script and an empty window.got.
zs::gui::HttpResponse page() {
    zs::gui::HttpResponse response;
    response.body = kListeningPage;
    return response;
}

// Waits in the page until window.got holds `count` entries, and answers them.
std::string got_when(int count) {
    // The array is joined but never emptied, so counts are cumulative over a test: after one click
    // and then another, got_when(2) answers both. Waiting for "at least" `count` and answering
    // everything also lets an unexpected extra event spoil the caller's comparison.
    return "return await new Promise((resolve) => {\n"
           "  const check = () => window.got.length >= " +
           std::to_string(count) +
           " ? resolve(window.got.join(' ')) : setTimeout(check, 5);\n"
           "  check();\n"
           "});";
}

// "Open, [x] Sync, More (About)": an exported menu as a panel reads it.
std::string shown(const std::vector<MenuEntry>& entries) {
    // Recurses into submenus, so one string describes the whole tree. Whether an entry is enabled,
    // its shortcut and its id leave no trace here; tests that change those must check them another
    // way.
    std::string out;
    for (const MenuEntry& entry : entries) {
        if (!out.empty())
            out += ", ";
        if (entry.type == "separator") {
            out += "---";
            continue;
        }
        // Any state but 1 is written as unchecked, and an entry without the checkmark type gets no
        // box at all.
        if (entry.toggle_type == "checkmark")
            out += entry.toggle_state == 1 ? "[x] " : "[ ] ";
        out += entry.label;
        if (!entry.children.empty())
            out += " (" + shown(entry.children) + ")";
    }
    return out;
}

// Looks at the top level only and takes the first match, with the label spelled as the bus carries
// it. An entry inside a submenu gives -1, so callers reach those through `children`.
int entry_id(const std::vector<MenuEntry>& entries, const std::string& label) {
    for (const MenuEntry& entry : entries)
        if (entry.label == label)
            return entry.id;
    return -1;
}

// Gives each test the bridge app, the loopback server and the panel's side of the bus from the
// base class, with the listening page as what the server answers.
class PageMenus : public zs::gui::StatusItemPage {
protected:
    PageMenus() : StatusItemPage(page) {}
};

// Follows one menu from the page to the bus and back: the page builds it and sets it on the item,
// the host reads and clicks it, and the page's listener reports the ids.
TEST_F(PageMenus, AMenuOnTheDeclaredStatusItemShowsOnTheBusFollowsChangesAndItsClicksReachThePage) {
    zs::TrayOptions declared;
    declared.id = "main";
    // The item is declared before the page opens, because the script asks for it by the id "main"
    // and needs its rid for set_menu.
    ASSERT_TRUE(zs::build_status_item(bridge_app->app(), std::move(declared)));
    // Registration comes over the bus, so the loop has to turn before it shows. Waiting for
    // exactly one, and stopping the test otherwise, is what makes index 0 below valid.
    ASSERT_TRUE(host.pump_until([&] { return host.registrations().size() == 1; }));
    const zs::gui::RegisteredItem item = host.registrations()[0];

    WebKitWebView* view = bridge_app->open("main", server.localhost_url("/"));
    ASSERT_TRUE(view);
    // Constants of this script are gone when it returns, so the one rid that a later call needs is
    // kept on window as open_rid.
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
        // The page's "Open_file" is read as "Open__file": in this menu protocol a single
        // underscore marks an access key, and a doubled one stands for a literal underscore.
        return shown(host.menu(item)) == "Open__file, [x] Sync, More (About)";
    })) << shown(host.menu(item));

    EXPECT_EQ(bridge_app->run(
                  view, settle_call("plugin:menu|set_text", "{ rid: window.open_rid, text: 'Opened' }")),
              "ok null");
    // The page's call may be answered before the host can read the change, so the menu is read
    // again until it matches, and the last reading is printed on failure.
    ASSERT_TRUE(host.pump_until([&] { return shown(host.menu(item)) == "Opened, [x] Sync, More (About)"; }))
        << shown(host.menu(item));

    // Read after the renaming, so the first entry is found as "Opened". The same snapshot serves
    // the later clicks too, since only the ids are taken from it.
    const std::vector<MenuEntry> entries = host.menu(item);
    EXPECT_EQ(host.click_menu_entry(item, entry_id(entries, "Opened")), std::nullopt);
    EXPECT_EQ(bridge_app->run(view, got_when(1)), R"(zs:menu:click:{"id":"open"})");
    // A click on the check item turns it, on the bus too.
    EXPECT_EQ(host.click_menu_entry(item, entry_id(entries, "Sync")), std::nullopt);
    // The page made the item with checked: true, so this click is the one that turns it off, and
    // "[x]" becomes "[ ]" in the next reading.
    EXPECT_EQ(bridge_app->run(view, got_when(2)),
              R"(zs:menu:click:{"id":"open"} zs:menu:click:{"id":"sync"})");
    ASSERT_TRUE(host.pump_until([&] { return shown(host.menu(item)) == "Opened, [ ] Sync, More (About)"; }))
        << shown(host.menu(item));
    // Index 2 is "More" and its first child is "About". The id is taken directly because entry_id
    // does not go into submenus.
    EXPECT_EQ(host.click_menu_entry(item, entries[2].children.at(0).id), std::nullopt);
    EXPECT_EQ(bridge_app->run(view, got_when(3)),
              R"(zs:menu:click:{"id":"open"} zs:menu:click:{"id":"sync"} zs:menu:click:{"id":"about"})");

    // The page going takes its menu off the item, which stays.
    webkit_web_view_load_uri(view, server.localhost_url("/second").c_str());
    // Nothing in the page closes the menu: the navigation alone has to release it, which the host
    // sees as a menu without entries.
    ASSERT_TRUE(host.pump_until([&] { return host.menu(item).empty(); }));
    // This path is what the item gives in place of a menu's object path when it has none. That the
    // property can still be read shows that the item itself outlived the page.
    EXPECT_EQ(host.string_property(item, "Menu"), "/NO_DBUSMENU");
}

// All ids of the entries, in order, at every depth.
std::vector<int> ids_of(const std::vector<MenuEntry>& entries) {
    // Each entry comes before its children, so "Open, Sync, More (About)" gives the ids in that
    // order, with About at index 3. The indices in the table of changes below count this way.
    std::vector<int> ids;
    for (const MenuEntry& entry : entries) {
        ids.push_back(entry.id);
        for (int id : ids_of(entry.children))
            ids.push_back(id);
    }
    return ids;
}

// Tells two kinds of update apart: a changed property must be signalled for its entry alone and
// leave the revision as it was, while a new entry must raise the revision by one and leave the
// older ids alone.
TEST_F(PageMenus, AChangeToOneItemReachesTheBusAsThatEntrysChangeAndAnInsertionAsItsSubmenusLayout) {
    zs::TrayOptions declared;
    declared.id = "main";
    ASSERT_TRUE(zs::build_status_item(bridge_app->app(), std::move(declared)));
    ASSERT_TRUE(host.pump_until([&] { return host.registrations().size() == 1; }));
    const zs::gui::RegisteredItem item = host.registrations()[0];
    WebKitWebView* view = bridge_app->open("main", server.localhost_url("/"));
    ASSERT_TRUE(view);
    // The rids go into window.r, a global, so the scripts of the table below can name them as
    // plain `r.open` or `r.about`.
    EXPECT_EQ(bridge_app->run(view, R"(const invoke = window.__ZS_INTERNALS__.invoke;
await listenTo('zs:menu:click');
const r = window.r = {};
r.open = await make({ kind: 'MenuItem', id: 'open', text: 'Open' });
r.sync = await make({ kind: 'Check', id: 'sync', text: 'Sync' });
r.about = await make({ kind: 'MenuItem', id: 'about', text: 'About' });
r.more = await make({ kind: 'Submenu', text: 'More', items: [r.about] });
const menu = await make({ kind: 'Menu', items: [r.open, r.sync, r.more] });
const rid = await invoke('plugin:tray|get_by_id', { id: 'main' });
return await invoke('plugin:tray|set_menu', { rid, menu });)"),
              "null");
    ASSERT_TRUE(host.pump_until([&] { return shown(host.menu(item)) == "Open, [ ] Sync, More (About)"; }))
        << shown(host.menu(item));
    // The baselines are taken only once the whole menu has been read back, so that setting it up
    // is not mistaken for an effect of the changes that follow.
    const std::vector<MenuEntry> before = host.menu(item);
    const unsigned revision = host.menu_revision(item);
    host.watch_menu_signals(item);

    struct Change {
        const char* name;
        // The end of an invoke call, starting inside the quoted command: "set_text', { rid: ... }"
        // is put after "'plugin:menu|" and closed with ");", which is why the first quote looks
        // unpaired.
        const char* script;
        const char* shown;
        const char* signal; // what the bus heard, with the entry's id for "<id>"
        int entry;          // the changed entry's index in `before`, at every depth
    };
    // The rows build on each other and must run in this order: "Opened" from the first stays in
    // all the later ones. Enabling and accelerators do not appear in shown(), so for those rows
    // the signal is the evidence.
    const Change changes[] = {
        {"text", "set_text', { rid: r.open, text: 'Opened' }", "Opened, [ ] Sync, More (About)",
         "ItemsPropertiesUpdated <id>:label", 0},
        {"enabled", "set_enabled', { rid: r.about, enabled: false }", "Opened, [ ] Sync, More (About)",
         "ItemsPropertiesUpdated <id>:enabled", 3},
        {"checked", "set_checked', { rid: r.sync, checked: true }", "Opened, [x] Sync, More (About)",
         "ItemsPropertiesUpdated <id>:toggle-state", 1},
        {"accelerator", "set_accelerator', { rid: r.open, accelerator: 'CmdOrCtrl+O' }",
         "Opened, [x] Sync, More (About)", "ItemsPropertiesUpdated <id>:shortcut", 0},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        // Counted before the call, so that the wait below ends on a signal caused by this row and
        // not on one left from the row before.
        const std::size_t heard = host.menu_signals().size();
        EXPECT_EQ(
            bridge_app->run(view, std::string("return await window.__ZS_INTERNALS__.invoke('plugin:menu|") +
                                      change.script + ");"),
            "null");
        ASSERT_TRUE(host.pump_until([&] { return host.menu_signals().size() > heard; }));
        std::string expected = change.signal;
        // The id comes from the menu as it was before any change, so the comparison also shows
        // that the entry is still known by it. For "enabled", index 3 gives the id of About.
        const std::string id = std::to_string(ids_of(before)[static_cast<std::size_t>(change.entry)]);
        expected.replace(expected.find("<id>"), 4, id);
        EXPECT_EQ(host.menu_signals().back(), expected);
        EXPECT_EQ(shown(host.menu(item)), change.shown);
    }
    // Nothing was laid out again: every entry kept its id.
    EXPECT_EQ(host.menu_revision(item), revision);
    // The revision alone would not show an entry that was replaced under a new id, so the ids are
    // compared as well, at every depth.
    EXPECT_EQ(ids_of(host.menu(item)), ids_of(before));

    // An item put into the submenu changes the layout once; the others keep their ids.
    const std::size_t heard = host.menu_signals().size();
    EXPECT_EQ(bridge_app->run(view, R"(return await window.__ZS_INTERNALS__.invoke('plugin:menu|append',
    { rid: r.more, items: [await make({ kind: 'MenuItem', id: 'help', text: 'Help' })] });)"),
              "null");
    // The new layout and the signal announcing it are waited for separately, since the host may
    // read the menu before it has handled the signal.
    ASSERT_TRUE(
        host.pump_until([&] { return shown(host.menu(item)) == "Opened, [x] Sync, More (About, Help)"; }));
    ASSERT_TRUE(host.pump_until([&] { return host.menu_signals().size() > heard; }));
    EXPECT_EQ(host.menu_revision(item), revision + 1);
    // The library tells a layout change from the root (parent 0), which the protocol allows.
    EXPECT_EQ(host.menu_signals().size(), heard + 1);
    EXPECT_EQ(host.menu_signals().back(), "LayoutUpdated " + std::to_string(revision + 1) + " 0");
    // Help is the last child of the last entry, so its id comes last in this order. Taking it off
    // five ids must leave the original four; the size is asserted first, as pop_back needs a
    // vector that is not empty.
    std::vector<int> ids = ids_of(host.menu(item));
    ASSERT_EQ(ids.size(), 5U);
    ids.pop_back();
    EXPECT_EQ(ids, ids_of(before));

    // An entry changed in place is still clicked by its id.
    EXPECT_EQ(host.click_menu_entry(item, before[0].id), std::nullopt);
    // This is the first click of the test, so the answer holding one entry also shows that
    // set_checked above was not reported to the page as a click.
    EXPECT_EQ(bridge_app->run(view, got_when(1)), R"(zs:menu:click:{"id":"open"})");
}

// The widgets of a GTK list, which is freed here (the widgets are not ours).
std::vector<GtkWidget*> widgets_of(GList* list) {
    // Fits GTK calls that hand over the list but not what it holds. The pointers carry no
    // reference, so they are good only while the widgets stay alive; a null list gives an empty
    // vector.
    std::vector<GtkWidget*> widgets;
    for (GList* node = list; node; node = node->next)
        widgets.push_back(GTK_WIDGET(node->data));
    g_list_free(list);
    return widgets;
}

std::vector<GtkWidget*> children_of(GtkWidget* container) {
    return widgets_of(gtk_container_get_children(GTK_CONTAINER(container)));
}

// The labels of a menu shell's items, with a submenu's own in parentheses.
std::string labels(GtkWidget* shell) {
    // The widget counterpart of shown(), with one difference: a submenu without entries is still
    // written, as in "Help ()", because the parentheses depend on the submenu's existence and not
    // on its contents.
    std::string out;
    for (GtkWidget* child : children_of(shell)) {
        if (!out.empty())
            out += ", ";
        if (GTK_IS_SEPARATOR_MENU_ITEM(child)) {
            out += "---";
            continue;
        }
        const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(child));
        // GTK gives no label for an item whose child is not a label widget. The icon items are
        // built that way, around a box, so they appear as "?" in the expected strings.
        out += label ? label : "?";
        if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(child)))
            out += " (" + labels(submenu) + ")";
    }
    return out;
}

// The bar is a sibling of the web view in their common parent. Tests call this again after a
// change, because a pointer from before may belong to a bar that has been replaced; null means the
// window has none.
GtkWidget* menu_bar_of(WebKitWebView* view) {
    GtkWidget* bar = nullptr;
    for (GtkWidget* child : children_of(gtk_widget_get_parent(GTK_WIDGET(view))))
        if (GTK_IS_MENU_BAR(child))
            bar = child;
    return bar;
}

// The item labelled `label` in the shell or its submenus.
GtkWidget* item_labelled(GtkWidget* shell, const std::string& label) {
    // Goes depth first, trying an item before its submenu, and the first match wins. Icon items
    // have no label to compare and cannot be found this way. Callers that pass the result straight
    // to GTK rely on the label being there.
    for (GtkWidget* child : children_of(shell)) {
        if (!GTK_IS_MENU_ITEM(child) || GTK_IS_SEPARATOR_MENU_ITEM(child))
            continue;
        const char* text = gtk_menu_item_get_label(GTK_MENU_ITEM(child));
        if (text && label == text)
            return child;
        if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(child)))
            if (GtkWidget* found = item_labelled(submenu, label))
                return found;
    }
    return nullptr;
}

// The pop-up menu on screen, if any.
GtkWidget* shown_popup() {
    // GTK 3 puts every menu inside a toplevel window of its own, so a pop-up is found among the
    // toplevels and not under the application's window. Menus that are not open have such a window
    // too, hence the test for being mapped.
    GtkWidget* found = nullptr;
    for (GtkWidget* toplevel : widgets_of(gtk_window_list_toplevels())) {
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(toplevel));
        if (child && GTK_IS_MENU(child) && gtk_widget_get_mapped(child))
            found = child;
    }
    return found;
}

TEST_F(PageMenus, TheWindowShowsThePagesMenuAsItsBarUntilTheMenuGoesAndPopsItUpAtThePointer) {
    WebKitWebView* view = bridge_app->open("main", server.localhost_url("/"));
    ASSERT_TRUE(view);
    GtkWidget* own_bar = menu_bar_of(view);
    ASSERT_TRUE(own_bar);
    // Kept as text, since the widget itself may not outlive the change of bars; the restored bar
    // is compared by what it shows.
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
    // The command can answer before the menu is on screen, so the loop turns until a mapped one is
    // found.
    ASSERT_TRUE(bridge_app->run_until([] { return shown_popup() != nullptr; }));
    GtkWidget* popup = shown_popup();
    EXPECT_EQ(labels(popup), "New, Wrap");
    gtk_menu_item_activate(GTK_MENU_ITEM(item_labelled(popup, "Wrap")));
    // Activating an item from code runs its handlers but does not close the menu as a user's click
    // would, so the pop-up is taken down here.
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(popup));
    EXPECT_EQ(bridge_app->run(view, got_when(2)),
              R"(zs:menu:click:{"id":"new"} zs:menu:click:{"id":"wrap"})");

    // Closing the menu gives the window its own bar back.
    EXPECT_EQ(bridge_app->run(view, settle_call("plugin:resources|close", "{ rid: window.menu }")),
              "ok null");
    // Looked up anew, because page_bar belonged to the menu that was just closed.
    GtkWidget* restored = menu_bar_of(view);
    ASSERT_TRUE(restored);
    EXPECT_EQ(labels(restored), own);
}

// Each submenu of the default bar: its label as written (a mnemonic marked "_"), whether the label takes
// the mnemonic, and the labels it holds.
struct BarMenu {
    std::string label;
    // Without this setting GTK draws the "_" as an ordinary character and binds no access key, so
    // a label that starts with one proves nothing by itself.
    bool underline;
    std::string items;
};

std::vector<BarMenu> bar_menus(GtkWidget* bar) {
    std::vector<BarMenu> out;
    for (GtkWidget* child : children_of(bar)) {
        GtkMenuItem* item = GTK_MENU_ITEM(child);
        const char* label = gtk_menu_item_get_label(item);
        GtkWidget* submenu = gtk_menu_item_get_submenu(item);
        out.push_back({label ? label : "", gtk_menu_item_get_use_underline(item) != FALSE,
                       submenu ? labels(submenu) : ""});
    }
    return out;
}

TEST_F(PageMenus, TheDefaultBarGivesEveryMenuAnAccessKeyAndHelpHoldsAbout) {
    WebKitWebView* view = bridge_app->open("main", server.localhost_url("/"));
    ASSERT_TRUE(view);
    GtkWidget* bar = menu_bar_of(view);
    ASSERT_TRUE(bar);
    const std::vector<BarMenu> menus = bar_menus(bar);
    // Asserted, so that back() and index 4 below are valid.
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
    GtkWidget* product = children_of(bar).front();
    // The bar has to be on screen before one of its menus can open beneath it.
    ASSERT_TRUE(bridge_app->run_until([&] { return gtk_widget_get_mapped(bar) != FALSE; }));
    gtk_menu_shell_select_item(GTK_MENU_SHELL(bar), product);
    gtk_menu_item_activate(GTK_MENU_ITEM(product));
    GtkWidget* opened = gtk_menu_item_get_submenu(GTK_MENU_ITEM(product));
    bool drawn = false;
    // Connected after the default handler, so the flag is set once the menu has painted itself;
    // FALSE lets the drawing go on as usual. The unary plus turns the lambda into the plain
    // function pointer that G_CALLBACK can cast.
    const gulong drawing =
        g_signal_connect_after(opened, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, bool* seen) {
                                   *seen = true;
                                   return FALSE;
                               }),
                               &drawn);
    ASSERT_TRUE(bridge_app->run_until([&] { return drawn; }));
    // The handler holds the address of a local variable, so it must not stay connected beyond this
    // function.
    g_signal_handler_disconnect(opened, drawing);
    // The frame drawn reaches the X server on the next turns of the loop.
    gdk_display_sync(gtk_widget_get_display(opened));
    gchar* standard_error = nullptr;
    gint status = -1;
    // The root window is captured because an open menu is an X window of its own, which a picture
    // of the application's window could miss.
    const gchar* argv[] = {ZS_IMPORT, "-window", "root", ZS_DEFAULT_MENU_SCREENSHOT, nullptr};
    // Blocks until the program ends, so the loop does not turn and the menu stays open meanwhile.
    // Both a failure to start and an exit status other than 0 fail the check; the error text stays
    // null in the first case.
    EXPECT_TRUE(g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr,
                             nullptr, nullptr, &standard_error, &status, nullptr) &&
                status == 0)
        << (standard_error ? standard_error : "");
    g_free(standard_error);
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(bar));
}

// Marks every entry widget in the shell and its submenus; gives how many were not marked yet.
int mark_entries(GtkWidget* shell) {
    // The mark lives on the widget object, so an entry that was rebuilt comes back without it and
    // is counted, even if its label is the same. Submenus are visited whether or not their parent
    // was marked; entries that were removed are not noticed.
    int fresh = 0;
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
    for (GList* node = children; node; node = node->next) {
        if (!g_object_get_data(G_OBJECT(node->data), "test-mark")) {
            g_object_set_data(G_OBJECT(node->data), "test-mark", node->data);
            ++fresh;
        }
        if (GTK_IS_MENU_ITEM(node->data))
            if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(node->data)))
                fresh += mark_entries(submenu);
    }
    g_list_free(children);
    return fresh;
}

// Whether an icon item shows a picture beside its label.
bool shows_picture(GtkWidget* item) {
    // Works only for icon items, whose child is a box with the picture, when there is one, ahead
    // of the label. An empty box gives a null list and so false.
    GtkWidget* box = gtk_bin_get_child(GTK_BIN(item));
    GList* children = gtk_container_get_children(GTK_CONTAINER(box));
    const bool found = children && GTK_IS_IMAGE(children->data);
    g_list_free(children);
    return found;
}

struct BarChange {
    const char* name;
    const char* script; // page script; window.r holds the items' rids
    const char* labels; // the bar's labels after it
    int made;           // entry widgets made for it: the changed entry keeps its widget
};

// The marks tell which entry widgets were made anew, the bar's pointer tells whether the bar
// itself was, and the final checks cover what labels cannot show: picture, sensitivity, check
// state and shortcut.
TEST_F(PageMenus, AChangeToOneItemChangesThatItemsWidgetAndLeavesEveryOtherWidgetAsItWas) {
    WebKitWebView* view = bridge_app->open("main", server.localhost_url("/"));
    ASSERT_TRUE(view);
    EXPECT_EQ(bridge_app->run(view, R"(const invoke = window.__ZS_INTERNALS__.invoke;
await listenTo('zs:menu:click');
const r = window.r = {};
window.image = (shade) => invoke('plugin:image|new', { rgba: new Array(4 * 4 * 4).fill(shade), width: 4, height: 4 });
r.fresh = await make({ kind: 'MenuItem', id: 'new', text: 'New' });
r.wrap = await make({ kind: 'Check', id: 'wrap', text: 'Wrap' });
r.pic = await make({ kind: 'Icon', id: 'pic', text: 'Pic' });
r.old = await make({ kind: 'MenuItem', id: 'old', text: 'Old' });
r.files = await make({ kind: 'Submenu', text: 'Files', items: [r.fresh, r.wrap, r.pic, r.old] });
r.copy = await make({ kind: 'Predefined', item: 'Copy' });
r.edit = await make({ kind: 'Submenu', text: 'Edit', items: [r.copy] });
r.menu = await make({ kind: 'Menu', items: [r.files, r.edit] });
return await invoke('plugin:menu|set_as_window_menu', { rid: r.menu });)"),
              "null");
    GtkWidget* bar = menu_bar_of(view);
    ASSERT_TRUE(bar);
    EXPECT_EQ(labels(bar), "Files (New, Wrap, ?, Old), Edit (Copy)");
    // Two menus in the bar, four entries under Files and one under Edit make seven. This call also
    // marks them all, which is the starting point for the counts in the table.
    EXPECT_EQ(mark_entries(bar), 7);

    // Each row starts from the bar the previous one left, so order matters: the insertion at
    // position 1 puts Mid between Fresh and Wrap, and the removal that follows still expects Mid
    // to be there.
    const BarChange changes[] = {
        {"text", "set_text', { rid: r.fresh, text: 'Fresh' }", "Files (Fresh, Wrap, ?, Old), Edit (Copy)", 0},
        {"enabled", "set_enabled', { rid: r.wrap, enabled: false }",
         "Files (Fresh, Wrap, ?, Old), Edit (Copy)", 0},
        {"checked", "set_checked', { rid: r.wrap, checked: true }",
         "Files (Fresh, Wrap, ?, Old), Edit (Copy)", 0},
        {"accelerator", "set_accelerator', { rid: r.fresh, accelerator: 'CmdOrCtrl+N' }",
         "Files (Fresh, Wrap, ?, Old), Edit (Copy)", 0},
        {"icon", "set_icon', { rid: r.pic, icon: await window.image(90) }",
         "Files (Fresh, Wrap, ?, Old), Edit (Copy)", 0},
        {"submenu text", "set_text', { rid: r.edit, text: 'Editing' }",
         "Files (Fresh, Wrap, ?, Old), Editing (Copy)", 0},
        {"insert",
         "insert', { rid: r.files, items: [await make({ kind: 'MenuItem', id: 'mid', text: 'Mid' })], "
         "position: 1 }",
         "Files (Fresh, Mid, Wrap, ?, Old), Editing (Copy)", 1},
        {"remove", "remove', { rid: r.files, item: r.old }", "Files (Fresh, Mid, Wrap, ?), Editing (Copy)",
         0},
        {"append to the bar",
         "append', { rid: r.menu, items: [await make({ kind: 'Submenu', text: 'Help' })] }",
         "Files (Fresh, Mid, Wrap, ?), Editing (Copy), Help ()", 1},
    };
    for (const BarChange& change : changes) {
        SCOPED_TRACE(change.name);
        EXPECT_EQ(
            bridge_app->run(view, std::string("return await window.__ZS_INTERNALS__.invoke('plugin:menu|") +
                                      change.script + ");"),
            "null");
        EXPECT_EQ(menu_bar_of(view), bar);
        EXPECT_EQ(labels(bar), change.labels);
        // Counts and marks in one step, so the next row begins with every widget marked. Skipping
        // it for one row would add that row's new widgets to the count of the next.
        EXPECT_EQ(mark_entries(bar), change.made);
    }
    GtkWidget* fresh = item_labelled(bar, "Fresh");
    GtkWidget* wrap = item_labelled(bar, "Wrap");
    ASSERT_TRUE(fresh && wrap);
    GList* entries = gtk_container_get_children(GTK_CONTAINER(gtk_widget_get_parent(wrap)));
    // After the insertion and the removal, Files holds Fresh, Mid, Wrap and the icon item, so the
    // last is at index 3. It is taken by position because it has no label to search for.
    EXPECT_TRUE(shows_picture(GTK_WIDGET(g_list_nth_data(entries, 3))));
    g_list_free(entries);
    EXPECT_FALSE(gtk_widget_get_sensitive(wrap));
    EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(wrap)));
    // Changed in place, the entries still reach the page with their own ids; setting the check state
    // was no click.
    gtk_menu_item_activate(GTK_MENU_ITEM(fresh));
    gtk_menu_item_activate(GTK_MENU_ITEM(item_labelled(bar, "Mid")));
    // The shortcut given later is bound.
    EXPECT_TRUE(
        gtk_accel_groups_activate(G_OBJECT(gtk_widget_get_toplevel(bar)), GDK_KEY_n, GDK_CONTROL_MASK));
    EXPECT_EQ(bridge_app->run(view, got_when(3)),
              R"(zs:menu:click:{"id":"new"} zs:menu:click:{"id":"mid"} zs:menu:click:{"id":"new"})");
}

TEST_F(PageMenus, AChangeToAShownMenuScalesNoIconAgain) {
    WebKitWebView* view = bridge_app->open("main", server.localhost_url("/"));
    ASSERT_TRUE(view);
    // The counter runs on across menus and tests, so only its difference from this value means
    // anything.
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
    // Shows that the last of the three changes did reach the bar; without that, an unchanged
    // scaling count would prove nothing.
    EXPECT_TRUE(item_labelled(menu_bar_of(view), "Label 2"));
    EXPECT_EQ(zs::gtk::menu_icon_scalings() - before, 1U);
}

// A PNG of one colour, as a page's byte array.
std::string png_array(int side) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, side, side);
    gdk_pixbuf_fill(pixbuf, 0x3070b0ff);
    gchar* data = nullptr;
    gsize size = 0;
    // EXPECT and not ASSERT, which cannot be used in a function that returns a value. If the
    // encoding fails, no bytes are added and the result is "[]".
    EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &data, &size, "png", nullptr, nullptr));
    g_object_unref(pixbuf);
    std::string out = "[";
    // The cast matters where char is signed: a PNG's first byte, 0x89, would otherwise be written
    // as -119 and not as 137.
    for (gsize i = 0; i < size; ++i)
        out += (i ? "," : "") + std::to_string(static_cast<unsigned char>(data[i]));
    g_free(data);
    return out + "]";
}

TEST_F(PageMenus, ABigIconIsScaledOnThePoolShownWhenReadyAndKeptThroughALaterChange) {
    WebKitWebView* view = bridge_app->open("main", server.localhost_url("/"));
    ASSERT_TRUE(view);
    // Two counters are followed, one for all scalings and one for those done on the pool. Both
    // rising by exactly one means that the pool did the work and nothing scaled the icon a second
    // time elsewhere.
    const std::size_t on_pool = zs::gtk::menu_icon_scalings_on_pool();
    const std::size_t scalings = zs::gtk::menu_icon_scalings();
    EXPECT_EQ(bridge_app->run(view, "const invoke = window.__ZS_INTERNALS__.invoke;\n"
                                    "const image = await invoke('plugin:image|from_bytes', { bytes: " +
                                        png_array(1024) + R"( });
window.big = await make({ kind: 'Icon', text: 'Big', icon: image });
const files = await make({ kind: 'Submenu', text: 'Files', items: [window.big] });
window.menu = await make({ kind: 'Menu', items: [files] });
return await invoke('plugin:menu|set_as_window_menu', { rid: window.menu });)"),
              "null");
    GtkWidget* bar = menu_bar_of(view);
    ASSERT_TRUE(bar);
    // The entry is reached by position, first menu and then first item, because an icon item has
    // no label for item_labelled to match.
    GList* tops = gtk_container_get_children(GTK_CONTAINER(bar));
    GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(tops->data));
    g_list_free(tops);
    GList* entries = gtk_container_get_children(GTK_CONTAINER(submenu));
    GtkWidget* big = GTK_WIDGET(entries->data);
    g_list_free(entries);
    // The bar is there before its picture, which arrives while the loop turns, so the widget is
    // kept and watched until the image appears in it.
    ASSERT_TRUE(bridge_app->run_until([&] { return shows_picture(big); }));
    EXPECT_EQ(zs::gtk::menu_icon_scalings_on_pool() - on_pool, 1U);
    EXPECT_EQ(zs::gtk::menu_icon_scalings() - scalings, 1U);

    EXPECT_EQ(
        bridge_app->run(view, settle_call("plugin:menu|set_text", "{ rid: window.big, text: 'Bigger' }")),
        "ok null");
    entries = gtk_container_get_children(GTK_CONTAINER(submenu));
    // The same widget must still be in the submenu after the text change. Were it rebuilt, the
    // picture would have to be put in again, and the checks below would be about another entry.
    EXPECT_EQ(entries->data, big);
    g_list_free(entries);
    EXPECT_TRUE(shows_picture(big));
    EXPECT_EQ(zs::gtk::menu_icon_scalings() - scalings, 1U);
}

} // namespace
