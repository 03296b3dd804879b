#pragma once
// GTK menus made from menu values (menu.hpp): the pop-ups, the menu bars pages give windows and the XEmbed
// tray icon's menu; the shortcut and icon forms GTK and dbusmenu take. Main thread only.

#include "platform/glib/gobject_ptr.hpp"
#include "platform/services/menu/menu.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

typedef struct _GdkPixbuf GdkPixbuf;
typedef struct _GtkAccelGroup GtkAccelGroup;
typedef struct _GtkWidget GtkWidget;

namespace zs::gtk {

// Called with the entry the user chose.
using OnMenuEntry = std::function<void(const MenuItem&)>;

// A GtkMenu holding `menu`'s entries, shown, floating. Shortcuts are shown, not bound.
GtkWidget* gtk_menu_of(const Menu& menu, const OnMenuEntry& on_entry);
// A GtkMenuBar holding `menu`'s entries, shown, floating; the shortcuts of the page's own items are bound
// in `accelerators`, those of predefined items are left to the window's own shortcuts.
GtkWidget* gtk_menu_bar_of(const Menu& menu, const OnMenuEntry& on_entry, GtkAccelGroup* accelerators);

// Hands the activation to the menu's own listener on a later turn of the main loop, once the toolkit is
// done with the click: the listener may replace the very widgets that were clicked.
void activate_later(const MenuActivation& on_activate, const MenuItem& item, std::string window_label);

// The GTK form of a canonical shortcut ("Control+Shift+Q" as "<Control><Shift>q"); empty when GTK has no
// key for it.
std::string gtk_accelerator(std::string_view canonical);

// The text as a label whose first character is its access key ("_File"), underscores in it kept.
std::string mnemonic_label(std::string_view text);

// The icon's pixels, scaled down to at most `size` pixels high; null for pixels that describe no image. The
// same image at the same size is scaled once and then shared.
GObjectPtr<GdkPixbuf> menu_icon_pixbuf(const MenuIcon& icon, int size);
// How many icons have been scaled so far, for tests.
std::size_t menu_icon_scalings();

} // namespace zs::gtk
