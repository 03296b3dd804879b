// The page's context menu as the web view filters it: no browser navigation, editing and link items kept.
// Menus are built here as the engine builds them, from its stock actions.

#include "platform/services/webview/web_context_gtk.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <string>
#include <vector>
#include <webkit2/webkit2.h>

namespace {

// A separator has no stock action, so this one value both asks item_for for a separator and stands
// for it in what actions_of reads back.
constexpr auto kSeparator = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;
// The engine's "Copy Link with Highlight" has no public action of its own.
constexpr auto kHighlightLink = WEBKIT_CONTEXT_MENU_ACTION_CUSTOM;

WebKitContextMenuItem* item_for(WebKitContextMenuAction action) {
    if (action == kSeparator)
        return webkit_context_menu_item_new_separator();
    if (action == kHighlightLink) {
        GSimpleAction* custom = g_simple_action_new("copy-link-with-highlight", nullptr);
        auto* item =
            webkit_context_menu_item_new_from_gaction(G_ACTION(custom), "Copy Link with Highlight", nullptr);
        // The item holds its own reference to the action, so only the one from its creation is
        // dropped here.
        g_object_unref(custom);
        return item;
    }
    return webkit_context_menu_item_new_from_stock_action(action);
}

// Builds a menu with the actions in the order given. The caller owns the new menu, which in turn
// keeps the items appended to it.
WebKitContextMenu* menu_of(const std::vector<WebKitContextMenuAction>& actions) {
    WebKitContextMenu* menu = webkit_context_menu_new();
    for (auto action : actions)
        webkit_context_menu_append(menu, item_for(action));
    return menu;
}

// Reads a menu back as a flat list in menu order, so one vector comparison checks both which items
// are left and how they are ordered. It does not go down into submenus; a test calls it on the
// submenu itself. The list from the engine belongs to the menu and is not freed.
std::vector<WebKitContextMenuAction> actions_of(WebKitContextMenu* menu) {
    std::vector<WebKitContextMenuAction> actions;
    for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next)
        actions.push_back(webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(node->data)));
    return actions;
}

// Gives both suites below an initialised GTK before they build menus. gtk_init_check reports a
// missing display instead of ending the process, and a failed assertion in SetUp keeps the test
// body from running.
class ContextMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs an X display (xvfb-run)";
    }
};

// One row of the table below. The name becomes part of the test's name, so it must be unique and
// made of letters, digits and underscores only.
struct MenuCase {
    const char* name;
    std::vector<WebKitContextMenuAction> engine; // the menu as the engine offers it
    std::vector<WebKitContextMenuAction> shown;  // what is left of it
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MenuCase. Without it a failure would print the bytes of the struct.
void PrintTo(const MenuCase& c, std::ostream* out) {
    *out << c.name;
}

// A suite of its own for the table, since TEST_P needs the parameter interface while the submenu
// test below has no parameter and uses the base with TEST_F.
class ContextMenu : public ContextMenuTest, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(ContextMenu, KeepsWhatADesktopProgramShows) {
    WebKitContextMenu* menu = menu_of(GetParam().engine);
    // The filter changes the menu in place and returns whether anything is left to show, so an
    // empty expected list must go with false.
    EXPECT_EQ(zs::gtk::keep_desktop_menu_items(menu), !GetParam().shown.empty());
    EXPECT_EQ(actions_of(menu), GetParam().shown);
    g_object_unref(menu);
}

using A = WebKitContextMenuAction;
// In SeparatorsLeftHangingGo, Back, Reload and Stop go. The separators before Copy and after Paste
// then have nothing on one side and go too, and the three between Copy and Paste become one, which
// leaves Copy, separator, Paste. In the last case nothing but separators would be left, which
// counts as an empty menu.
INSTANTIATE_TEST_SUITE_P(
    Menus, ContextMenu,
    ::testing::Values(
        MenuCase{"APlainAreaShowsNoMenu",
                 {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
                  WEBKIT_CONTEXT_MENU_ACTION_STOP, WEBKIT_CONTEXT_MENU_ACTION_RELOAD},
                 {}},
        MenuCase{"ASelectionKeepsCopyAlone",
                 {WEBKIT_CONTEXT_MENU_ACTION_COPY, kHighlightLink},
                 {WEBKIT_CONTEXT_MENU_ACTION_COPY}},
        MenuCase{"LinkItemsStay",
                 {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
                  WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
                  WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD},
                 {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
                  WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
                  WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD}},
        MenuCase{"EditingAndSpellingStay",
                 {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, kSeparator,
                  WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING, WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING,
                  kSeparator, WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
                  WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_DELETE, kSeparator,
                  WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI},
                 {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, kSeparator,
                  WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING, WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING,
                  kSeparator, WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
                  WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_DELETE, kSeparator,
                  WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, kSeparator,
                  WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI}},
        MenuCase{"SeparatorsLeftHangingGo",
                 {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_COPY, kSeparator,
                  WEBKIT_CONTEXT_MENU_ACTION_RELOAD, kSeparator, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
                  kSeparator, WEBKIT_CONTEXT_MENU_ACTION_STOP},
                 {WEBKIT_CONTEXT_MENU_ACTION_COPY, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_PASTE}},
        MenuCase{"OnlySeparatorsLeftShowsNoMenu",
                 {kSeparator, WEBKIT_CONTEXT_MENU_ACTION_RELOAD, kSeparator, kHighlightLink, kSeparator},
                 {}}),
    [](const ::testing::TestParamInfo<MenuCase>& param) { return std::string(param.param.name); });

// Three entries go in: Copy, a submenu that keeps one of its two items, and a submenu that loses
// everything. The filter has to work inside each submenu before it can tell whether the entry that
// opens it still has a use.
TEST_F(ContextMenuTest, SubmenusAreFilteredAndDroppedWhenEmptied) {
    WebKitContextMenu* menu = menu_of({WEBKIT_CONTEXT_MENU_ACTION_COPY});
    webkit_context_menu_append(
        menu, webkit_context_menu_item_new_with_submenu(
                  "Kept", menu_of({WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_PASTE})));
    webkit_context_menu_append(menu,
                               webkit_context_menu_item_new_with_submenu(
                                   "Emptied", menu_of({WEBKIT_CONTEXT_MENU_ACTION_RELOAD, kSeparator})));

    EXPECT_TRUE(zs::gtk::keep_desktop_menu_items(menu));
    // Copy and "Kept" are left. "Emptied" held only Reload and a separator, so its entry goes as
    // well. The count is asserted because position 1 is read next.
    ASSERT_EQ(webkit_context_menu_get_n_items(menu), 2u);
    WebKitContextMenu* kept =
        webkit_context_menu_item_get_submenu(webkit_context_menu_get_item_at_position(menu, 1));
    // Asserted rather than expected, as actions_of would go on to read the items of a null menu.
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(actions_of(kept), std::vector<A>{WEBKIT_CONTEXT_MENU_ACTION_PASTE});
    g_object_unref(menu);
}

} // namespace
