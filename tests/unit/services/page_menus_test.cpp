// The menu service's commands as a page calls them, over the fake backend: menus shown on status items and
// as window menu bars follow the page's changes and leave when the menu goes, clicks reach only the page
// that made the item, and what a page may not do is refused with a readable reason.

#include "platform/services/image/image_commands.hpp"
#include "platform/services/menu/menu_commands.hpp"
#include "platform/services/menu/page_menus.hpp"
#include "platform/services/resources/resources_commands.hpp"
#include "platform/services/tray/tray.hpp"
#include "platform/services/tray/tray_commands.hpp"
#include "support/fake_events.hpp"
#include "support/fake_runtime.hpp"
#include "support/init_plugin.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>

namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using zs::testing::FakeEvents;
using zs::testing::FakeRuntime;

// "Open [Control+O], [x] Sync, More (About), ---": what a menu shows, as text.
std::string shown(const std::vector<zs::MenuItem>& items) {
    // Each entry is built in a fixed order: the mark of its kind, the text, " (disabled)", the
    // shortcut in brackets, then a submenu's own entries in parentheses. A disabled submenu thus
    // reads "More (disabled) (About)".
    std::string out;
    for (const zs::MenuItem& item : items) {
        if (!out.empty())
            out += ", ";
        switch (item.kind()) {
        case zs::MenuItem::Kind::Separator:
            out += "---";
            // continue belongs to the loop, not the switch: a separator is done here and gets
            // neither a text nor a shortcut.
            continue;
        case zs::MenuItem::Kind::Check:
            out += item.checked() ? "[x] " : "[ ] ";
            break;
        case zs::MenuItem::Kind::Icon:
            out += item.icon() ? "<icon> " : "<no icon> ";
            break;
        default:
            break;
        }
        out += item.text();
        if (!item.enabled())
            out += " (disabled)";
        if (item.accelerator())
            out += " [" + *item.accelerator() + "]";
        if (item.kind() == zs::MenuItem::Kind::Submenu)
            out += " (" + shown(item.children()) + ")";
    }
    return out;
}

std::string shown(const std::optional<zs::Menu>& menu) {
    // An empty menu gives an empty string and a missing one "no menu", so the two cannot be
    // mistaken for each other.
    return menu ? shown(menu->items()) : "no menu";
}

// Connects the four command services to one registry over a fake runtime. Tests go through call,
// which sends a request as the page of a web view would and gives the answer as text, and then
// look at what the fake backend shows. Services, runtime and events are shared within a test, so a
// rid made by one command serves in the next.
class PageMenuCommands : public ::testing::Test {
protected:
    void SetUp() override {
        fake = FakeRuntime::create();
        fake->add_window("main");
        fake->add_window("setup");
        ASSERT_TRUE(fake->services()->provide<zs::EventService>(events));
        for (zs::Plugin* service : std::initializer_list<zs::Plugin*>{&resources, &images, &menus, &tray})
            ASSERT_TRUE(zs::testing::init_plugin(*service, fake->handle(), nullptr, &commands));
        // The registry is closed after the four services were given it to put their commands in,
        // and before the first call is dispatched.
        commands.close();
        zs::TrayOptions declared;
        // The program declares this status item, not the page. It must therefore survive the
        // page's end, while the menu a page put on it may not.
        declared.id = "main";
        ASSERT_TRUE(zs::build_status_item(fake->handle(), std::move(declared)));
    }

    // "ok <json>" or "error <json>" of a call from the page of web view `label`.
    std::string call(const std::string& key, json args, const std::string& label = "main") {
        zs::InvokeRequest request;
        request.command = key;
        request.args = std::move(args);
        request.window_label = request.webview_label = label;
        request.caller = {1, 1};
        // Stays "unanswered" if the command has not resolved when dispatch returns, so a late
        // answer shows as a failed comparison. This helper suits commands that answer during the
        // dispatch.
        std::string answer = "unanswered";
        zs::Resolver resolver([&answer](zs::InvokeResponse response) {
            answer = (response.ok ? "ok " : "error ") + response.json;
        });
        EXPECT_TRUE(commands.dispatch(fake->handle(), request, resolver)) << key;
        return answer;
    }
    json value(const std::string& answer) {
        // EXPECT and not ASSERT, which cannot stand in a function that returns a value. A failed
        // call gives a null json, so the failure is reported here and not as a parse error.
        EXPECT_TRUE(answer.starts_with("ok ")) << answer;
        return answer.starts_with("ok ") ? json::parse(answer.substr(3)) : json();
    }
    // A new node of the page's, by its rid.
    json make(json args) { return value(call("plugin:menu|new", std::move(args)))["rid"]; }
    std::string refused(const std::string& key, const std::string& why) {
        // dump puts the message in quotes and escapes it, which is the form a refusal arrives in.
        return "error " + json("Command " + key + ": " + why).dump();
    }

    // Declared first and so destroyed last: the registry and the services go while the fixture
    // still holds the runtime.
    std::shared_ptr<FakeRuntime> fake;
    std::shared_ptr<FakeEvents> events = std::make_shared<FakeEvents>();
    zs::ResourcesCommands resources;
    zs::ImageCommands images;
    zs::MenuCommands menus;
    zs::TrayCommands tray;
    zs::CommandRegistry commands;
};

TEST_F(PageMenuCommands, AMenuOnTheDeclaredStatusItemFollowsItsChangesUntilItGoes) {
    const json open =
        make({{"kind", "MenuItem"}, {"id", "open"}, {"text", "Open"}, {"accelerator", "CmdOrCtrl+o"}});
    const json sync = make({{"kind", "Check"}, {"text", "Sync"}, {"checked", true}});
    const json more = make({{"kind", "Submenu"},
                            {"text", "More"},
                            {"items", {make({{"kind", "MenuItem"}, {"text", "About"}})}}});
    const json menu = make({{"kind", "Menu"}, {"items", {open, sync, more}}});
    const json main = value(call("plugin:tray|get_by_id", {{"id", "main"}}));
    ASSERT_EQ(call("plugin:tray|set_menu", {{"rid", main}, {"menu", menu}}), "ok null");
    // The page writes CmdOrCtrl+o, and the snapshot shows it resolved and in a fixed spelling,
    // Control+O.
    EXPECT_EQ(shown(fake->tray("main")->menu), "Open [Control+O], [x] Sync, More (About)");

    const json line = make({{"kind", "Predefined"}, {"item", "Separator"}});
    struct Change {
        const char* key;
        json args;
        std::string shows;
    };
    // The changes build on one another, so each line shows the result of all above it and their
    // order matters. prepend puts sync, already in the menu, into More as well: it then shows in
    // both places with the same unchecked mark. remove_at with position 0 takes out open.
    const Change changes[] = {
        {"plugin:menu|set_text",
         {{"rid", open}, {"text", "Open…"}},
         "Open… [Control+O], [x] Sync, More (About)"},
        {"plugin:menu|set_checked",
         {{"rid", sync}, {"checked", false}},
         "Open… [Control+O], [ ] Sync, More (About)"},
        {"plugin:menu|set_enabled",
         {{"rid", more}, {"enabled", false}},
         "Open… [Control+O], [ ] Sync, More (disabled) (About)"},
        {"plugin:menu|set_accelerator",
         {{"rid", open}, {"accelerator", nullptr}},
         "Open…, [ ] Sync, More (disabled) (About)"},
        {"plugin:menu|append",
         {{"rid", menu}, {"items", {line}}},
         "Open…, [ ] Sync, More (disabled) (About), ---"},
        {"plugin:menu|prepend",
         {{"rid", more}, {"items", {sync}}},
         "Open…, [ ] Sync, More (disabled) ([ ] Sync, About), ---"},
        {"plugin:menu|remove_at",
         {{"rid", menu}, {"position", 0}},
         "[ ] Sync, More (disabled) ([ ] Sync, About), ---"},
    };
    for (const Change& change : changes) {
        EXPECT_TRUE(call(change.key, change.args).starts_with("ok ")) << change.key;
        EXPECT_EQ(shown(fake->tray("main")->menu), change.shows) << change.key;
    }

    // Closing the menu takes it off; a later menu goes when the page's documents go, and "main" stays.
    EXPECT_EQ(call("plugin:resources|close", {{"rid", menu}}), "ok null");
    EXPECT_EQ(shown(fake->tray("main")->menu), "no menu");
    // sync outlives the closed menu, as the page still has its rid, and keeps the state the
    // changes gave it.
    const json later = make({{"kind", "Menu"}, {"items", {sync}}});
    ASSERT_EQ(call("plugin:tray|set_menu", {{"rid", main}, {"menu", later}}), "ok null");
    EXPECT_EQ(shown(fake->tray("main")->menu), "[ ] Sync");
    fake->web_views().documents_gone("main");
    ASSERT_NE(fake->tray("main"), nullptr);
    EXPECT_EQ(shown(fake->tray("main")->menu), "no menu");
}

TEST_F(PageMenuCommands, AStatusItemThePageMadeShowsItsMenuAndTakesAnotherOrNone) {
    const json first = make({{"kind", "Menu"}, {"items", {make({{"kind", "MenuItem"}, {"text", "First"}})}}});
    const json second =
        make({{"kind", "Menu"}, {"items", {make({{"kind", "MenuItem"}, {"text", "Second"}})}}});
    const json made = value(call("plugin:tray|new", {{"menu", first}}));
    const std::string id = made["id"];
    EXPECT_EQ(shown(fake->tray(id)->menu), "First");
    ASSERT_EQ(call("plugin:tray|set_menu", {{"rid", made["rid"]}, {"menu", second}}), "ok null");
    EXPECT_EQ(shown(fake->tray(id)->menu), "Second");
    // The menu it no longer shows changes nothing there, and its end takes nothing off.
    const json first_item = value(call("plugin:menu|items", {{"rid", first}}))[0]["rid"];
    // second is on show by now, so neither the change of text nor the closing of first may touch
    // the status item. A menu that is replaced has to be let go, or closing it would take off the
    // one that followed.
    EXPECT_EQ(call("plugin:menu|set_text", {{"rid", first_item}, {"text", "changed"}}), "ok null");
    EXPECT_EQ(call("plugin:resources|close", {{"rid", first}}), "ok null");
    EXPECT_EQ(shown(fake->tray(id)->menu), "Second");
    ASSERT_EQ(call("plugin:tray|set_menu", {{"rid", made["rid"]}, {"menu", nullptr}}), "ok null");
    EXPECT_EQ(shown(fake->tray(id)->menu), "no menu");
    // A rid that exists is not enough: first_item names a menu item, so it is refused where a menu
    // is expected.
    EXPECT_EQ(call("plugin:tray|set_menu", {{"rid", made["rid"]}, {"menu", first_item}}),
              refused("plugin:tray|set_menu", "no menu has the rid " + first_item.dump()));
}

TEST_F(PageMenuCommands, AClickReachesThePageThatMadeTheItemAndNoOtherListener) {
    int program_clicks = 0;
    zs::TrayOptions program;
    // A handler of the program's own, there to count clicks that reach the wrong listener; the
    // count must stay at 0.
    program.on_menu_event = [&](const zs::AppHandle&, const zs::MenuEvent&) { ++program_clicks; };
    ASSERT_TRUE(zs::build_status_item(fake->handle(), std::move(program)));

    // An id the program's own menu also uses ("quit") is the page's alone here.
    const json quit = make({{"kind", "MenuItem"}, {"id", "quit"}, {"text", "Quit the page"}});
    const json wifi = make({{"kind", "Check"}, {"id", "wifi"}, {"text", "Wi-Fi"}});
    const json copy = make({{"kind", "Predefined"}, {"item", "Copy"}});
    const json menu = make({{"kind", "Menu"}, {"items", {quit, wifi, copy}}});
    const std::string id = value(call("plugin:tray|new", {{"menu", menu}}))["id"];
    auto click = [&](std::size_t index) {
        // The menu is copied before its callback runs, because the click may change what the
        // status item shows: wifi turns its mark, and a new snapshot takes the place of this one.
        const zs::Menu menu_shown = *fake->tray(id)->menu;
        menu_shown.on_activate()(menu_shown.items()[index], "");
    };

    // Entries 0 and 1 are quit and wifi. Each click gives one event, in the order of the clicks,
    // aimed at the web view "main" and carrying the id and not the rid.
    click(0);
    click(1);
    const zs::testing::FakeEvents::Emitted expected_quit{
        {zs::EventTarget::Kind::Webview, "main"}, "zs:menu:click", {{"id", "quit"}}};
    const zs::testing::FakeEvents::Emitted expected_wifi{
        {zs::EventTarget::Kind::Webview, "main"}, "zs:menu:click", {{"id", "wifi"}}};
    // take empties the record, which is why later checks see just what came after.
    EXPECT_THAT(events->take(), ElementsAre(expected_quit, expected_wifi));
    EXPECT_EQ(program_clicks, 0);
    // A check item's click turns it, and the status item shows so.
    EXPECT_EQ(call("plugin:menu|is_checked", {{"rid", wifi}}), "ok true");
    EXPECT_EQ(shown(fake->tray(id)->menu), "Quit the page, [x] Wi-Fi, Copy [Control+C]");

    // A predefined item runs its action in the page's window, and tells the page nothing.
    fake->clear_operations();
    click(2);
    EXPECT_THAT(events->take(), ElementsAre());
    EXPECT_THAT(fake->operations(), ElementsAre("predefined Copy main"));

    // Once the item has left every menu, an earlier snapshot's click is dropped.
    const zs::Menu before = *fake->tray(id)->menu;
    ASSERT_EQ(call("plugin:menu|remove", {{"rid", menu}, {"item", quit}}), "ok null");
    ASSERT_EQ(call("plugin:resources|close", {{"rid", quit}}), "ok null");
    before.on_activate()(before.items()[0], "");
    EXPECT_THAT(events->take(), ElementsAre());
}

TEST_F(PageMenuCommands, AWindowShowsThePagesMenuAsItsBarUntilTheMenuGoes) {
    const json file = make(
        {{"kind", "Submenu"}, {"text", "File"}, {"items", {make({{"kind", "MenuItem"}, {"text", "New"}})}}});
    const json menu = make({{"kind", "Menu"}, {"items", {file}}});
    EXPECT_EQ(call("plugin:menu|set_as_window_menu", {{"rid", menu}, {"label", "nowhere"}}),
              refused("plugin:menu|set_as_window_menu", "argument 'label' names no window"));
    // file has a valid rid, but a window's bar takes a Menu and not a Submenu.
    EXPECT_EQ(call("plugin:menu|set_as_window_menu", {{"rid", file}}),
              refused("plugin:menu|set_as_window_menu", "no menu has the rid " + file.dump()));

    ASSERT_EQ(call("plugin:menu|set_as_window_menu", {{"rid", menu}, {"label", "setup"}}), "ok null");
    // set_as_app_menu reaches "main" although no label is given, so the one menu is now on two
    // windows and a single change of text has to arrive at both.
    ASSERT_EQ(call("plugin:menu|set_as_app_menu", {{"rid", menu}}), "ok null");
    EXPECT_EQ(shown(fake->menu_display().window_menu("main")), "File (New)");
    EXPECT_EQ(call("plugin:menu|set_text", {{"rid", file}, {"text", "Datei"}}), "ok null");
    EXPECT_EQ(shown(fake->menu_display().window_menu("main")), "Datei (New)");
    EXPECT_EQ(shown(fake->menu_display().window_menu("setup")), "Datei (New)");

    // A submenu may be shown as a popup, and then its items make the popup; its own entry,
    // "Datei", is left out.
    EXPECT_EQ(call("plugin:menu|popup", {{"rid", file}}), "ok null");
    EXPECT_EQ(shown(fake->menu_display().last_popup()), "New");

    fake->clear_operations();
    EXPECT_EQ(call("plugin:resources|close", {{"rid", menu}}), "ok null");
    // Each window gets one operation that takes the page's menu off. The matcher leaves the order
    // of the windows open, as the test does not depend on it.
    EXPECT_THAT(fake->operations(),
                ::testing::UnorderedElementsAre("window-menu main own", "window-menu setup own"));
    EXPECT_EQ(shown(fake->menu_display().window_menu("main")), "no menu");
}

TEST_F(PageMenuCommands, ThePagesRidsAreItsOwnAndItemsAreNamedByOneRid) {
    const json item = make({{"kind", "MenuItem"}, {"id", "a"}, {"text", "A"}});
    const json inner = make({{"kind", "MenuItem"}, {"id", "deep"}, {"text", "Deep"}});
    const json submenu = make({{"kind", "Submenu"}, {"id", "sub"}, {"items", {inner}}});
    const json menu = make({{"kind", "Menu"}, {"items", {item, submenu}}});

    // json keeps object keys sorted, so the expected text has id, kind and rid in that order. The
    // rids are those that menu|new gave: listing an item that still has a rid makes no second one.
    EXPECT_EQ(call("plugin:menu|items", {{"rid", menu}}),
              "ok " + json::array({{{"id", "a"}, {"kind", "MenuItem"}, {"rid", item}},
                                   {{"id", "sub"}, {"kind", "Submenu"}, {"rid", submenu}}})
                          .dump());
    const json deep{{"id", "deep"}, {"kind", "MenuItem"}, {"rid", inner}};
    // get looks inside submenus too: deep stands in sub, not in menu itself. An id that is not
    // found gives a null answer, not an error.
    EXPECT_EQ(call("plugin:menu|get", {{"rid", menu}, {"id", "deep"}}), "ok " + deep.dump());
    EXPECT_EQ(call("plugin:menu|get", {{"rid", menu}, {"id", "none"}}), "ok null");

    // Another window's page never names them.
    EXPECT_EQ(call("plugin:menu|items", {{"rid", menu}}, "setup"),
              refused("plugin:menu|items", "no menu or submenu has the rid " + menu.dump()));
    EXPECT_EQ(call("plugin:menu|text", {{"rid", item}}, "setup"),
              refused("plugin:menu|text", "no menu item has the rid " + item.dump()));

    // A closed item takes no more calls by its rid, stays in the menu, and is named anew when listed.
    EXPECT_EQ(call("plugin:resources|close", {{"rid", item}}), "ok null");
    EXPECT_EQ(call("plugin:menu|text", {{"rid", item}}),
              refused("plugin:menu|text", "no menu item has the rid " + item.dump()));
    const json listed = value(call("plugin:menu|items", {{"rid", menu}}));
    ASSERT_EQ(listed.size(), 2U);
    // Closing gave up the rid, not the item, which the menu still holds. Listing it gives it a new
    // rid, and remove_at then answers with that same one.
    EXPECT_NE(listed[0]["rid"], item);
    EXPECT_EQ(call("plugin:menu|text", {{"rid", listed[0]["rid"]}}), "ok \"A\"");
    const json taken = value(call("plugin:menu|remove_at", {{"rid", menu}, {"position", 0}}));
    EXPECT_EQ(taken["rid"], listed[0]["rid"]);
    EXPECT_EQ(call("plugin:menu|remove_at", {{"rid", menu}, {"position", 1}}),
              refused("plugin:menu|remove_at", "position 1 is out of range: the menu holds 1 item"));
}

TEST_F(PageMenuCommands, WhatAPageMayNotMakeIsRefusedReadably) {
    // The nodes the refused calls are aimed at. The cases share them, which works because a
    // refused call leaves them as they were.
    const json text = make({{"kind", "MenuItem"}, {"text", "Text"}});
    const json submenu = make({{"kind", "Submenu"}, {"text", "Sub"}});
    const json menu = make({{"kind", "Menu"}, {"items", {text}}});
    struct Case {
        const char* name;
        const char* key;
        json args;
        std::string why;
    };
    // The cases cover arguments out of bounds, such as 1048576 bytes of text where 1024 are
    // allowed, names that do not parse, and rids of the wrong kind. Where a message names a rid,
    // dump writes it in, as the numbers are not known until the nodes are made.
    const Case cases[] = {
        {"a text of 1 MiB",
         "plugin:menu|new",
         {{"kind", "MenuItem"}, {"text", std::string(1 << 20, 'x')}},
         "argument 'text' must be at most 1024 bytes"},
        {"a shortcut that does not parse",
         "plugin:menu|new",
         {{"kind", "MenuItem"}, {"accelerator", "Ctrl+Nope"}},
         "shortcut 'Ctrl+Nope' has 'Nope', which is neither a modifier nor a key"},
        {"a shortcut changed to one that does not parse",
         "plugin:menu|set_accelerator",
         {{"rid", text}, {"accelerator", "Ctrl++"}},
         "shortcut 'Ctrl++' has an empty part (the key '+' is written 'Plus')"},
        {"100,000 items",
         "plugin:menu|append",
         {{"rid", menu}, {"items", std::vector<json>(100000, text)}},
         "argument 'items' must hold at most 1024 items"},
        {"an unknown kind",
         "plugin:menu|new",
         {{"kind", "Menubar"}},
         "argument 'kind' must be one of 'Menu', 'MenuItem', 'Check', 'Icon', 'Submenu', 'Predefined'"},
        {"an unknown predefined item",
         "plugin:menu|new",
         {{"kind", "Predefined"}, {"item", "Explode"}},
         "argument 'item' must name a predefined item, such as 'Copy' or 'Separator'"},
        {"an id with blanks",
         "plugin:menu|new",
         {{"kind", "MenuItem"}, {"id", "a b"}},
         "argument 'id' must be 1 to 64 of A-Z a-z 0-9 _ - ."},
        {"a submenu into itself",
         "plugin:menu|append",
         {{"rid", submenu}, {"items", {submenu}}},
         "a submenu cannot stand in itself or in its own submenus"},
        {"a menu into a menu",
         "plugin:menu|append",
         {{"rid", menu}, {"items", {menu}}},
         "the rid " + menu.dump() + " is a menu, which cannot stand in another menu"},
        {"into a plain item",
         "plugin:menu|append",
         {{"rid", text}, {"items", {submenu}}},
         "no menu or submenu has the rid " + text.dump()},
        {"past the end",
         "plugin:menu|insert",
         {{"rid", menu}, {"items", {submenu}}, {"position", 5}},
         "position 5 is out of range: the menu holds 1 item"},
        {"a check of a text item",
         "plugin:menu|set_checked",
         {{"rid", text}, {"checked", true}},
         "the item " + text.dump() + " is not a check item"},
        {"a shortcut on a submenu",
         "plugin:menu|set_accelerator",
         {{"rid", submenu}, {"accelerator", "F2"}},
         "the item " + submenu.dump() + " takes no shortcut of its own"},
        {"an icon of no image",
         "plugin:menu|new",
         {{"kind", "Icon"}, {"icon", 999999}},
         "no image has the rid 999999"},
        {"the macOS window menu of a menu",
         "plugin:menu|set_as_windows_menu_for_nsapp",
         {{"rid", menu}},
         "no submenu has the rid " + menu.dump()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(call(c.key, c.args), refused(c.key, c.why)) << c.name;
    // None of it changed the menu.
    EXPECT_EQ(value(call("plugin:menu|items", {{"rid", menu}})).size(), 1U);
    // Here a submenu is what the command expects, so it answers ok; the last case above gives a
    // menu to a similar command and is refused.
    EXPECT_EQ(call("plugin:menu|set_as_help_menu_for_nsapp", {{"rid", submenu}}), "ok null");
}

TEST_F(PageMenuCommands, TheDefaultMenuIsTheApplicationsOwnAndIconsShowTheirImage) {
    // The answer carries the rid of the new menu, which the page can then use and change like one
    // it made itself: below it is set as the bar and gets an icon item appended.
    const json made = value(call("plugin:menu|create_default", json::object()));
    ASSERT_EQ(call("plugin:menu|set_as_app_menu", {{"rid", made["rid"]}}), "ok null");
    EXPECT_EQ(shown(fake->menu_display().window_menu("main")),
              "Zelk Solen (About Zelk Solen, ---, Hide Zelk Solen, ---, Quit Zelk Solen [Control+Q]), "
              "File (Close Window [Control+W]), "
              "Edit (Undo [Control+Z], Redo [Control+Shift+Z], ---, Cut [Control+X], Copy [Control+C], "
              "Paste [Control+V], Select All [Control+A]), "
              "View (Full Screen [F11]), "
              "Window (Minimize [Control+M], Maximize, ---, Close Window [Control+W]), "
              "Help (About Zelk Solen)");
    // Every submenu of the bar has an access key, its first character.
    for (const zs::MenuItem& submenu : fake->menu_display().window_menu("main")->items())
        EXPECT_TRUE(submenu.mnemonic()) << submenu.text();

    const json image = value(call("plugin:image|new", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}}));
    const json icon = make({{"kind", "Icon"}, {"text", "Status"}, {"icon", image}});
    ASSERT_EQ(call("plugin:menu|append", {{"rid", made["rid"]}, {"items", {icon}}}), "ok null");
    // append put the icon item last in the bar, so back() is its entry in the window's current
    // menu.
    const auto shown_icon = fake->menu_display().window_menu("main")->items().back().icon();
    ASSERT_TRUE(shown_icon);
    EXPECT_EQ(*shown_icon->rgba, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    ASSERT_EQ(call("plugin:menu|set_icon", {{"rid", icon}, {"icon", nullptr}}), "ok null");
    // The braces make a list of this one entry, which picks the overload of shown for entries.
    // Null took the icon off, and the item keeps its kind and text.
    EXPECT_EQ(shown({fake->menu_display().window_menu("main")->items().back()}), "<no icon> Status");
}

} // namespace
