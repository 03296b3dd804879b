#pragma once
// GTK menus made from menu values (menu.hpp): the pop-ups, the menu bars pages give windows and the XEmbed
// tray icon's menu; the shortcut and icon forms GTK and dbusmenu take. Main thread only.

#include "platform/glib/gobject_ptr.hpp"
#include "platform/services/menu/menu.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
// Makes `shell`, made by either of the above from `shown` (and changed by this since), show `menu`. An
// entry that stands where one of its tag and kind stood keeps its widget, with only what differs changed; the
// others are made, and the widgets of entries that went destroyed, so one changed entry touches one widget.
void update_menu_shell(GtkWidget* shell, const Menu& shown, const Menu& menu, const OnMenuEntry& on_entry,
                       GtkAccelGroup* accelerators);

// For each of `entries`, the index in `shown` of the entry it stands in for when a menu changes in place:
// one of its tag (the first of a tag the first, and so on) and kind; none for untagged entries.
std::vector<std::optional<std::size_t>> kept_entries(const std::vector<MenuItem>& shown,
                                                     const std::vector<MenuItem>& entries);
// Whether two icons are the same pixels at the same size.
bool same_icon(const std::optional<MenuIcon>& a, const std::optional<MenuIcon>& b);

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
// The same, handed to `ready` on the main thread: at once when the icon is small or scaled already; a big
// one is scaled on the pool given to use_icon_scaling_pool (on the main thread while none is), once however
// many wait for it.
void menu_icon_pixbuf_later(const MenuIcon& icon, int size, std::function<void(GObjectPtr<GdkPixbuf>)> ready);
// Where big icons are scaled: `spawn` runs a task on the task pool.
void use_icon_scaling_pool(std::function<void(std::function<void()>)> spawn);
// How many icons have been scaled so far, and how many of them on the pool, for tests.
std::size_t menu_icon_scalings();
std::size_t menu_icon_scalings_on_pool();

} // namespace zs::gtk
