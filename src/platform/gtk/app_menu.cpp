#include "platform/gtk/app_menu.hpp"

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/gtk_runtime.hpp"
#include "platform/gtk/native_window.hpp"

#include <array>
#include <gtk/gtk.h>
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

void append(GMenu* menu, const char* label, const char* action, const char* accel = nullptr) {
    GMenuItem* item = g_menu_item_new(label, action);
    if (accel)
        g_menu_item_set_attribute(item, "accel", "s", accel);
    g_menu_append_item(menu, item);
    g_object_unref(item);
}

void append_section(GMenu* menu, GMenu* section) {
    g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
    g_object_unref(section);
}

void append_submenu(GMenu* bar, const char* label, GMenu* submenu) {
    g_menu_append_submenu(bar, label, G_MENU_MODEL(submenu));
    g_object_unref(submenu);
}

GMenuModel* build_model(const std::string& product) {
    GMenu* bar = g_menu_new();

    GMenu* app = g_menu_new();
    GMenu* about = g_menu_new();
    append(about, ("About " + product).c_str(), "app.about");
    append_section(app, about);
    GMenu* hide = g_menu_new();
    append(hide, ("Hide " + product).c_str(), "app.hide");
    append_section(app, hide);
    GMenu* quit = g_menu_new();
    append(quit, ("Quit " + product).c_str(), "app.quit", "<Primary>q");
    append_section(app, quit);
    append_submenu(bar, product.c_str(), app);

    GMenu* file = g_menu_new();
    append(file, "Close Window", "win.close", "<Primary>w");
    append_submenu(bar, "_File", file);

    GMenu* edit = g_menu_new();
    GMenu* history = g_menu_new();
    append(history, "Undo", "win.undo", "<Primary>z");
    append(history, "Redo", "win.redo", "<Primary><Shift>z");
    append_section(edit, history);
    GMenu* clipboard = g_menu_new();
    append(clipboard, "Cut", "win.cut", "<Primary>x");
    append(clipboard, "Copy", "win.copy", "<Primary>c");
    append(clipboard, "Paste", "win.paste", "<Primary>v");
    append(clipboard, "Select All", "win.select-all", "<Primary>a");
    append_section(edit, clipboard);
    append_submenu(bar, "_Edit", edit);

    GMenu* view = g_menu_new();
    append(view, "Full Screen", "win.fullscreen", "F11");
    append_submenu(bar, "_View", view);

    GMenu* window = g_menu_new();
    GMenu* arrange = g_menu_new();
    append(arrange, "Minimize", "win.minimize", "<Primary>m");
    append(arrange, "Zoom", "win.zoom");
    append_section(window, arrange);
    GMenu* close = g_menu_new();
    append(close, "Close Window", "win.close", "<Primary>w");
    append_section(window, close);
    append_submenu(bar, "_Window", window);

    append_submenu(bar, "_Help", g_menu_new());
    return G_MENU_MODEL(bar);
}

NativeWindow& window_of(void* data) {
    return *static_cast<NativeWindow*>(data);
}

template <void (*Run)(NativeWindow&)>
void action(GSimpleAction*, GVariant*, void* data) {
    Run(window_of(data));
}

void about(NativeWindow& w) {
    w.runtime().show_about(w);
}
void hide_app(NativeWindow& w) {
    w.runtime().hide_application();
}
void quit(NativeWindow& w) {
    (void)w.runtime().exit(0);
}
void close(NativeWindow& w) {
    (void)w.runtime().window_op(w.label(), WindowOp::Close);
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
constexpr char kUndo[] = "Undo";
constexpr char kRedo[] = "Redo";
constexpr char kCut[] = "Cut";
constexpr char kCopy[] = "Copy";
constexpr char kPaste[] = "Paste";
constexpr char kSelectAll[] = "SelectAll";

void add_actions(GtkWidget* gtk_window, const char* prefix, const GActionEntry* entries, int count,
                 NativeWindow& window) {
    GSimpleActionGroup* group = g_simple_action_group_new();
    g_action_map_add_action_entries(G_ACTION_MAP(group), entries, count, &window);
    gtk_widget_insert_action_group(gtk_window, prefix, G_ACTION_GROUP(group));
    g_object_unref(group);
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

GtkWidget* create_menu_bar(NativeWindow& window) {
    // Built once for the process.
    static GMenuModel* model = build_model(window.runtime().options().product_name);
    return gtk_menu_bar_new_from_model(model);
}

bool activate_menu_shortcut(GtkWidget* gtk_window, unsigned keyval, unsigned modifiers) {
    const unsigned mask = gtk_accelerator_get_default_mod_mask();
    for (const Shortcut& shortcut : kShortcuts) {
        unsigned key = 0;
        GdkModifierType mods{};
        gtk_accelerator_parse(shortcut.accelerator, &key, &mods);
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

} // namespace zs::gtk
