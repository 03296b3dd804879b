/*
 * Turns the default menu's predefined items into GTK action names and runs them on a window.
 * install_menu_actions puts an "app" and a "win" action group on the window, with the NativeWindow
 * as the data of every handler; the menu bar, the shortcuts and activate_predefined then reach
 * those handlers by group and name. The groups must be installed before any of these has an
 * effect, and the window must outlive their use, because the handlers dereference it unchecked.
 * The menu model names actions but no window, so one model serves every bar.
 */
#include "platform/services/window/app_menu_gtk.hpp"

#include "platform/glib/gobject_ptr.hpp"
#include "platform/services/menu/default_menu.hpp"
#include "platform/services/menu/menu_widgets_gtk.hpp"
#include "platform/services/menu/page_menu.hpp"
#include "platform/services/window/native_window_gtk.hpp"
#include "platform/services/window/window_service_gtk.hpp"

#include <array>
#include <gtk/gtk.h>
#include <optional>
#include <string>

namespace zs::gtk {

namespace {

struct Shortcut {
    const char* accelerator;
    const char* group;
    const char* action;
};

// Only these are bound here; the editing accelerators are shown in the menu but left to the web view.
constexpr std::array kShortcuts{
    Shortcut{"<Primary>q", "app", "quit"},
    Shortcut{"<Primary>w", "win", "close"},
    Shortcut{"<Primary>m", "win", "minimize"},
    Shortcut{"F11", "win", "fullscreen"},
};

GObjectPtr<GMenu> new_menu() {
    return GObjectPtr<GMenu>::adopt(g_menu_new());
}

// `action` is the full name with its group, such as "win.close". The menu copies the item's
// attributes, so the item itself may go when this returns.
void append(const GObjectPtr<GMenu>& menu, const char* label, const char* action,
            const char* accel = nullptr) {
    auto item = GObjectPtr<GMenuItem>::adopt(g_menu_item_new(label, action));
    if (accel)
        g_menu_item_set_attribute(item.get(), "accel", "s", accel);
    g_menu_append_item(menu.get(), item.get());
}

// A menu takes references of its own to the sections and submenus it is given.
void append_section(const GObjectPtr<GMenu>& menu, const GObjectPtr<GMenu>& section) {
    g_menu_append_section(menu.get(), nullptr, G_MENU_MODEL(section.get()));
}

struct PredefinedAction {
    const char* group;
    const char* name;
};

// The names here must match the entries install_menu_actions registers, since activating a name
// with no entry behind it does nothing. Items that give nullopt are left out of the bar by
// build_model and answered with false by activate_predefined.
std::optional<PredefinedAction> action_of(PredefinedItem item) {
    switch (item) {
    case PredefinedItem::About:
        return PredefinedAction{"app", "about"};
    case PredefinedItem::Hide:
        return PredefinedAction{"app", "hide"};
    case PredefinedItem::Quit:
        return PredefinedAction{"app", "quit"};
    case PredefinedItem::CloseWindow:
        return PredefinedAction{"win", "close"};
    case PredefinedItem::Undo:
        return PredefinedAction{"win", "undo"};
    case PredefinedItem::Redo:
        return PredefinedAction{"win", "redo"};
    case PredefinedItem::Cut:
        return PredefinedAction{"win", "cut"};
    case PredefinedItem::Copy:
        return PredefinedAction{"win", "copy"};
    case PredefinedItem::Paste:
        return PredefinedAction{"win", "paste"};
    case PredefinedItem::SelectAll:
        return PredefinedAction{"win", "select-all"};
    case PredefinedItem::Fullscreen:
        return PredefinedAction{"win", "fullscreen"};
    case PredefinedItem::Minimize:
        return PredefinedAction{"win", "minimize"};
    case PredefinedItem::Maximize:
        return PredefinedAction{"win", "maximize"};
    case PredefinedItem::Separator:
    case PredefinedItem::HideOthers:
    case PredefinedItem::ShowAll:
    case PredefinedItem::Services:
        break;
    }
    return std::nullopt;
}

GObjectPtr<GMenuModel> build_model(const std::string& product) {
    auto bar = new_menu();
    for (const DefaultSubmenu& submenu : default_menu(product)) {
        auto menu = new_menu();
        auto section = new_menu();
        for (PredefinedItem item : submenu.items) {
            // A separator closes the current section and opens the next: Undo, Redo, Separator,
            // Cut gives a section of two items and one of a single item. GTK draws the line
            // between sections, so no item is added for it. The last section has no separator
            // after it and is added behind the loop.
            if (item == PredefinedItem::Separator) {
                append_section(menu, section);
                section = new_menu();
                continue;
            }
            const auto action = action_of(item);
            if (!action)
                continue;
            const std::string detailed = std::string(action->group) + "." + action->name;
            const auto accelerator = predefined_item_accelerator(item);
            append(section, predefined_item_text(item, product).c_str(), detailed.c_str(),
                   accelerator ? gtk_accelerator(*accelerator).c_str() : nullptr);
        }
        append_section(menu, section);
        g_menu_append_submenu(bar.get(), mnemonic_label(submenu.text).c_str(), G_MENU_MODEL(menu.get()));
    }
    return GObjectPtr<GMenuModel>::retain(G_MENU_MODEL(bar.get()));
}

NativeWindow& window_of(void* data) {
    return *static_cast<NativeWindow*>(data);
}

// Wraps a function on a window as a GSimpleAction handler. Each Run makes a function of its own,
// so the entry tables can name it directly.
template <void (*Run)(NativeWindow&)>
void action(GSimpleAction*, GVariant*, void* data) {
    Run(window_of(data));
}

void about(NativeWindow& w) {
    w.windows().show_about(w);
}
void hide_app(NativeWindow& w) {
    w.windows().hide_application();
}
void quit(NativeWindow& w) {
    (void)w.windows().loop().exit(0);
}
// Goes through the window service by label, unlike minimize below, which calls the window itself.
// The result is dropped, as an action has no caller to return it to.
void close(NativeWindow& w) {
    (void)w.windows().window_op(w.label(), WindowOp::Close);
}
void minimize(NativeWindow& w) {
    w.minimize();
}
void maximize(NativeWindow& w) {
    w.toggle_maximized();
}
void fullscreen(NativeWindow& w) {
    w.toggle_fullscreen();
}
template <const char* Command>
void edit(NativeWindow& w) {
    w.editing_command(Command);
}
// Named arrays, because a string literal cannot be a template argument; the text is the command
// that editing_command hands to WebKit.
constexpr char kUndo[] = "Undo";
constexpr char kRedo[] = "Redo";
constexpr char kCut[] = "Cut";
constexpr char kCopy[] = "Copy";
constexpr char kPaste[] = "Paste";
constexpr char kSelectAll[] = "SelectAll";

void add_actions(GtkWidget* gtk_window, const char* prefix, const GActionEntry* entries, int count,
                 NativeWindow& window) {
    auto group = GObjectPtr<GSimpleActionGroup>::adopt(g_simple_action_group_new());
    g_action_map_add_action_entries(G_ACTION_MAP(group.get()), entries, count, &window);
    // The widget keeps its own reference to the group, so the local one may be dropped on return.
    gtk_widget_insert_action_group(gtk_window, prefix, G_ACTION_GROUP(group.get()));
}

} // namespace

bool shows_menu_bar(std::string_view window_label) {
    return window_label == "main";
}

void install_menu_actions(NativeWindow& window, GtkWidget* gtk_window) {
    static const GActionEntry app_entries[] = {
        {"about", action<about>, nullptr, nullptr, nullptr, {}},
        {"hide", action<hide_app>, nullptr, nullptr, nullptr, {}},
        {"quit", action<quit>, nullptr, nullptr, nullptr, {}},
    };
    static const GActionEntry win_entries[] = {
        {"close", action<close>, nullptr, nullptr, nullptr, {}},
        {"minimize", action<minimize>, nullptr, nullptr, nullptr, {}},
        {"maximize", action<maximize>, nullptr, nullptr, nullptr, {}},
        {"fullscreen", action<fullscreen>, nullptr, nullptr, nullptr, {}},
        {"undo", action<edit<kUndo>>, nullptr, nullptr, nullptr, {}},
        {"redo", action<edit<kRedo>>, nullptr, nullptr, nullptr, {}},
        {"cut", action<edit<kCut>>, nullptr, nullptr, nullptr, {}},
        {"copy", action<edit<kCopy>>, nullptr, nullptr, nullptr, {}},
        {"paste", action<edit<kPaste>>, nullptr, nullptr, nullptr, {}},
        {"select-all", action<edit<kSelectAll>>, nullptr, nullptr, nullptr, {}},
    };
    add_actions(gtk_window, "app", app_entries, G_N_ELEMENTS(app_entries), window);
    add_actions(gtk_window, "win", win_entries, G_N_ELEMENTS(win_entries), window);
}

// The product name in the shared model is that of the first window to ask; later calls reuse the
// model and make just a new widget from it.
GtkWidget* create_menu_bar(NativeWindow& window) {
    // Built once for the process.
    static const GObjectPtr<GMenuModel> model = build_model(window.windows().options().product_name);
    return gtk_menu_bar_new_from_model(model.get());
}

bool activate_menu_shortcut(GtkWidget* gtk_window, unsigned keyval, unsigned modifiers) {
    // The mask drops lock and mouse button bits from the event's state, so Control+Q still matches
    // with Num Lock on.
    const unsigned mask = gtk_accelerator_get_default_mod_mask();
    for (const Shortcut& shortcut : kShortcuts) {
        unsigned key = 0;
        GdkModifierType mods{};
        gtk_accelerator_parse(shortcut.accelerator, &key, &mods);
        // The key is lowered before the comparison, so Caps Lock does not spoil a match. The
        // modifiers must be equal, not just contained: Control+Shift+Q does not run "<Primary>q".
        if (gdk_keyval_to_lower(keyval) != key || (modifiers & mask) != static_cast<unsigned>(mods))
            continue;
        GActionGroup* group = gtk_widget_get_action_group(gtk_window, shortcut.group);
        if (!group)
            return false;
        g_action_group_activate_action(group, shortcut.action, nullptr);
        return true;
    }
    return false;
}

// Reaches the editing items as well, which activate_menu_shortcut does not bind. `actions` can be
// set only when `action` holds a value, so the one null check covers both.
bool activate_predefined(GtkWidget* gtk_window, PredefinedItem item) {
    const auto action = action_of(item);
    GActionGroup* actions = action ? gtk_widget_get_action_group(gtk_window, action->group) : nullptr;
    if (!actions)
        return false;
    g_action_group_activate_action(actions, action->name, nullptr);
    return true;
}

} // namespace zs::gtk
