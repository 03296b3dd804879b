#pragma once
// The default application menu, on every window: a menu named after the product (About, Hide, Quit),
// File (Close Window), Edit (Undo, Redo, Cut, Copy, Paste, Select All), View (Full Screen), Window
// (Minimize, Zoom, Close Window) and an empty Help. The macOS-only items (Services, Hide Others) have no
// counterpart here. Quit, Close Window, Minimize and Full Screen have accelerators of their own; the
// editing keys reach the web view first, which handles them as the menu items would. Main thread only.

typedef struct _GtkWidget GtkWidget;

namespace zs::gtk {

class NativeWindow;

// Installs the window's actions and returns its menu bar (a floating widget).
GtkWidget* create_menu_bar(NativeWindow& window, GtkWidget* gtk_window);

// Runs the menu action bound to a key press, if any; returns whether one ran.
bool activate_menu_shortcut(GtkWidget* gtk_window, unsigned keyval, unsigned modifiers);

} // namespace zs::gtk
