#pragma once
// The default application menu (services/menu/default_menu.hpp). On macOS the menu belongs to the
// application, not to a window; its Linux form is a menu bar on the main window alone (shows_menu_bar), while
// every window has the actions, so Quit, Close Window, Minimize and Full Screen keep their accelerators
// everywhere. The editing keys reach the web view first, which handles them as the menu items would. Main
// thread only.

#include "platform/services/menu/menu.hpp"

#include <string_view>

typedef struct _GtkWidget GtkWidget;

namespace zs::gtk {

class NativeWindow;

// Whether the window with this label carries the menu bar: only "main".
bool shows_menu_bar(std::string_view window_label);

// Installs the menu's actions on the window, so its shortcuts work with or without a menu bar.
void install_menu_actions(NativeWindow& window, GtkWidget* gtk_window);

// The menu bar (a floating widget), bound to the actions installed on its window.
GtkWidget* create_menu_bar(NativeWindow& window);

// Runs the menu action bound to a key press, if any; returns whether one ran.
bool activate_menu_shortcut(GtkWidget* gtk_window, unsigned keyval, unsigned modifiers);

// Runs the default menu's action for a predefined item on the window; returns whether it has one.
bool activate_predefined(GtkWidget* gtk_window, PredefinedItem item);

} // namespace zs::gtk
