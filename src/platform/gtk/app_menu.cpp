/*
 * Ties the menu bar, the keyboard and the predefined menu items to one set of named actions per
 * window. install_menu_actions puts an "app" and a "win" group on the GTK window, with the
 * NativeWindow as callback data. The menu model refers to actions by full name, such as
 * "win.close", and GTK resolves them through the widgets around the bar; activate_menu_shortcut
 * and activate_predefined look up the group themselves. The groups must therefore be installed
 * before either can succeed. The model is shared between bars, so the window holding a bar decides
 * what its items act on.
 */
#include "platform/gtk/app_menu.hpp"

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/gtk_windows.hpp"
#include "platform/gtk/native_window.hpp"

#include <array>
#include <gtk/gtk.h>
#include <string>

namespace zs::gtk {

namespace {

// Group and action are separate because the group is looked up by its prefix and then given the
// bare action name, where the menu joins them as "app.quit".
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

// `accel` is only what the item displays; a key that has to work from here needs a row in
// kShortcuts as well.
void append(const GObjectPtr<GMenu>& menu, const char* label, const char* action,
            const char* accel = nullptr) {
    auto item = GObjectPtr<GMenuItem>::adopt(g_menu_item_new(label, action));
    if (accel)
        g_menu_item_set_attribute(item.get(), "accel", "s", accel);
    // The menu copies the item's attributes, so the item can be dropped on return, but the
    // accelerator has to be set before this call.
    g_menu_append_item(menu.get(), item.get());
}

// A menu takes references of its own to the sections and submenus it is given.
void append_section(const GObjectPtr<GMenu>& menu, const GObjectPtr<GMenu>& section) {
    g_menu_append_section(menu.get(), nullptr, G_MENU_MODEL(section.get()));
}

void append_submenu(const GObjectPtr<GMenu>& bar, const char* label, const GObjectPtr<GMenu>& submenu) {
    g_menu_append_submenu(bar.get(), label, G_MENU_MODEL(submenu.get()));
}

// Each section is a menu of its own, which GTK sets off with a separator. An underscore in a label
// marks the mnemonic letter. The action names must match those in install_menu_actions; an item
// whose action is not found cannot be activated.
GObjectPtr<GMenuModel> build_model(const std::string& product) {
    auto bar = new_menu();

    auto app = new_menu();
    auto about = new_menu();
    append(about, ("About " + product).c_str(), "app.about");
    append_section(app, about);
    auto hide = new_menu();
    append(hide, ("Hide " + product).c_str(), "app.hide");
    append_section(app, hide);
    auto quit = new_menu();
    append(quit, ("Quit " + product).c_str(), "app.quit", "<Primary>q");
    append_section(app, quit);
    append_submenu(bar, product.c_str(), app);

    auto file = new_menu();
    append(file, "Close Window", "win.close", "<Primary>w");
    append_submenu(bar, "_File", file);

    auto edit = new_menu();
    auto history = new_menu();
    append(history, "Undo", "win.undo", "<Primary>z");
    append(history, "Redo", "win.redo", "<Primary><Shift>z");
    append_section(edit, history);
    auto clipboard = new_menu();
    append(clipboard, "Cut", "win.cut", "<Primary>x");
    append(clipboard, "Copy", "win.copy", "<Primary>c");
    append(clipboard, "Paste", "win.paste", "<Primary>v");
    append(clipboard, "Select All", "win.select-all", "<Primary>a");
    append_section(edit, clipboard);
    append_submenu(bar, "_Edit", edit);

    auto view = new_menu();
    append(view, "Full Screen", "win.fullscreen", "F11");
    append_submenu(bar, "_View", view);

    auto window = new_menu();
    auto arrange = new_menu();
    append(arrange, "Minimize", "win.minimize", "<Primary>m");
    append(arrange, "Zoom", "win.zoom");
    append_section(window, arrange);
    auto close = new_menu();
    append(close, "Close Window", "win.close", "<Primary>w");
    append_section(window, close);
    append_submenu(bar, "_Window", window);

    append_submenu(bar, "_Help", new_menu());
    // `bar` and the result are the same object under two types. The result takes its own
    // reference, since the one held by `bar` is dropped on return.
    return GObjectPtr<GMenuModel>::retain(G_MENU_MODEL(bar.get()));
}

// `data` must be the NativeWindow address that add_actions registered; the cast cannot check it.
NativeWindow& window_of(void* data) {
    return *static_cast<NativeWindow*>(data);
}

// GActionEntry wants a plain function pointer with GLib's signature, so the handler is a template
// argument instead of captured state: action<zoom> is a separate function that drops the action
// and parameter and calls zoom on the window.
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
// Closes by label through windows() instead of calling the window as minimize does. The result is
// dropped because an action callback has no way to return one.
void close(NativeWindow& w) {
    (void)w.windows().window_op(w.label(), WindowOp::Close);
}
void minimize(NativeWindow& w) {
    w.minimize();
}
void zoom(NativeWindow& w) {
    w.toggle_maximized();
}
void fullscreen(NativeWindow& w) {
    w.toggle_fullscreen();
}
template <const char* Command>
void edit(NativeWindow& w) {
    w.editing_command(Command);
}
// Named arrays because a string literal cannot be a template argument, while the address of an
// object with static storage can.
constexpr char kUndo[] = "Undo";
constexpr char kRedo[] = "Redo";
constexpr char kCut[] = "Cut";
constexpr char kCopy[] = "Copy";
constexpr char kPaste[] = "Paste";
constexpr char kSelectAll[] = "SelectAll";

void add_actions(GtkWidget* gtk_window, const char* prefix, const GActionEntry* entries, int count,
                 NativeWindow& window) {
    auto group = GObjectPtr<GSimpleActionGroup>::adopt(g_simple_action_group_new());
    // Only the address of `window` is stored and handed to the callbacks, so the NativeWindow must
    // outlive every activation of these actions.
    g_action_map_add_action_entries(G_ACTION_MAP(group.get()), entries, count, &window);
    // The widget keeps a reference of its own, so the group survives the local pointer. A group
    // already inserted under this prefix is replaced.
    gtk_widget_insert_action_group(gtk_window, prefix, G_ACTION_GROUP(group.get()));
}

} // namespace

bool shows_menu_bar(std::string_view window_label) {
    return window_label == "main";
}

// The names are plain strings also used by build_model, kShortcuts and activate_predefined, so
// renaming one means changing it in each; the compiler will not notice a mismatch. No entry
// declares a parameter type, which is why the activations below pass a null parameter.
void install_menu_actions(NativeWindow& window, GtkWidget* gtk_window) {
    static const GActionEntry app_entries[] = {
        {"about", action<about>, nullptr, nullptr, nullptr, {}},
        {"hide", action<hide_app>, nullptr, nullptr, nullptr, {}},
        {"quit", action<quit>, nullptr, nullptr, nullptr, {}},
    };
    static const GActionEntry win_entries[] = {
        {"close", action<close>, nullptr, nullptr, nullptr, {}},
        {"minimize", action<minimize>, nullptr, nullptr, nullptr, {}},
        {"zoom", action<zoom>, nullptr, nullptr, nullptr, {}},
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

// The first window passed in settles the product name in the labels; later calls reuse that model
// and make only a new widget. The widget comes with a floating reference, which the container it
// is added to takes over.
GtkWidget* create_menu_bar(NativeWindow& window) {
    // Built once for the process.
    static const GObjectPtr<GMenuModel> model = build_model(window.windows().options().product_name);
    return gtk_menu_bar_new_from_model(model.get());
}

bool activate_menu_shortcut(GtkWidget* gtk_window, unsigned keyval, unsigned modifiers) {
    // The mask leaves out Caps Lock and Num Lock, so they do not block a shortcut, but it keeps
    // Shift: Ctrl+Shift+Q matches no row.
    const unsigned mask = gtk_accelerator_get_default_mod_mask();
    for (const Shortcut& shortcut : kShortcuts) {
        unsigned key = 0;
        GdkModifierType mods{};
        gtk_accelerator_parse(shortcut.accelerator, &key, &mods);
        // The parsed key is lower case, while the event's may not be. With Caps Lock on, Ctrl+Q
        // arrives as Q plus the lock bit; lowering gives q, the mask leaves Control, and the first
        // row matches.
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

// Runs the same actions as the menu bar. Items belong to "win" unless their case says "app", and
// false means that nothing was activated.
bool activate_predefined(GtkWidget* gtk_window, PredefinedItem item) {
    const char* group = "win";
    const char* action = nullptr;
    switch (item) {
    case PredefinedItem::About:
        group = "app";
        action = "about";
        break;
    case PredefinedItem::Hide:
        group = "app";
        action = "hide";
        break;
    case PredefinedItem::Quit:
        group = "app";
        action = "quit";
        break;
    case PredefinedItem::CloseWindow:
        action = "close";
        break;
    case PredefinedItem::Undo:
        action = "undo";
        break;
    case PredefinedItem::Redo:
        action = "redo";
        break;
    case PredefinedItem::Cut:
        action = "cut";
        break;
    case PredefinedItem::Copy:
        action = "copy";
        break;
    case PredefinedItem::Paste:
        action = "paste";
        break;
    case PredefinedItem::SelectAll:
        action = "select-all";
        break;
    case PredefinedItem::Fullscreen:
        action = "fullscreen";
        break;
    case PredefinedItem::Minimize:
        action = "minimize";
        break;
    // There is no separate maximize action; this shares the toggle behind Zoom.
    case PredefinedItem::Maximize:
        action = "zoom";
        break;
    // No action stands behind these, so `action` stays null and the call returns false. Listing
    // them instead of using a default lets the compiler warn about an enumerator that is not
    // handled.
    case PredefinedItem::Separator:
    case PredefinedItem::HideOthers:
    case PredefinedItem::ShowAll:
    case PredefinedItem::Services:
        break;
    }
    // One null result covers both an item without an action and a window without the group.
    GActionGroup* actions = action ? gtk_widget_get_action_group(gtk_window, group) : nullptr;
    if (!actions)
        return false;
    g_action_group_activate_action(actions, action, nullptr);
    return true;
}

} // namespace zs::gtk
