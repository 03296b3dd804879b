#include "platform/services/window/window_icons_gtk.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <memory>
#include <vector>

namespace zs::gtk {

namespace {

// For each icon its width and height, then its pixels row by row as non-premultiplied 0xAARRGGBB, one
// CARD32 in each element (a long, as Xlib takes 32-bit property data). Icons not valid are left out.
std::vector<unsigned long> net_wm_icon_value(std::span<const ImageView> icons) {
    std::size_t length = 0;
    for (const ImageView& icon : icons)
        if (icon.valid())
            length += 2 + icon.rgba.size() / 4;
    std::vector<unsigned long> value;
    value.reserve(length);
    for (const ImageView& icon : icons) {
        if (!icon.valid())
            continue;
        value.push_back(icon.width);
        value.push_back(icon.height);
        for (std::size_t i = 0; i < icon.rgba.size(); i += 4)
            value.push_back(static_cast<unsigned long>(icon.rgba[i + 3]) << 24 |
                            static_cast<unsigned long>(icon.rgba[i]) << 16 |
                            static_cast<unsigned long>(icon.rgba[i + 1]) << 8 | icon.rgba[i + 2]);
    }
    return value;
}

struct InstalledIcons {
    std::vector<ImageView> icons;
};

// Runs after GtkWindow's own realize, which has just set (or cleared) the icon through GDK.
gboolean on_realize(GSignalInvocationHint*, guint count, const GValue* values, gpointer data) {
    if (count == 0 || !G_VALUE_HOLDS_OBJECT(&values[0]))
        return TRUE;
    auto* object = static_cast<GObject*>(g_value_get_object(&values[0]));
    // Menus and tooltips are popups, and a tray icon's plug is drawn by the panel: neither shows an icon.
    if (!GTK_IS_WINDOW(object) || GTK_IS_PLUG(object) ||
        gtk_window_get_window_type(GTK_WINDOW(object)) != GTK_WINDOW_TOPLEVEL)
        return TRUE;
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(object));
    if (!window || !GDK_IS_X11_WINDOW(window) || gdk_window_get_window_type(window) != GDK_WINDOW_TOPLEVEL)
        return TRUE;
    const auto value = net_wm_icon_value(static_cast<const InstalledIcons*>(data)->icons);
    if (value.empty())
        return TRUE;
    GdkDisplay* display = gdk_window_get_display(window);
    gdk_x11_display_error_trap_push(display);
    XChangeProperty(gdk_x11_display_get_xdisplay(display), gdk_x11_window_get_xid(window),
                    gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_ICON"), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(value.data()),
                    static_cast<int>(value.size()));
    gdk_x11_display_error_trap_pop_ignored(display);
    return TRUE;
}

} // namespace

void install_window_icons(std::span<const ImageView> icons) {
    if (icons.empty() || !GDK_IS_X11_DISPLAY(gdk_display_get_default()))
        return;
    // One hook per process: a backend made again (as tests do) replaces the list.
    static gulong hook = 0;
    const guint realize = g_signal_lookup("realize", GTK_TYPE_WIDGET);
    if (hook != 0)
        g_signal_remove_emission_hook(realize, hook);
    // The hook owns its copy of the list (the pixels stay where they are) for as long as it is installed.
    auto installed = std::make_unique<InstalledIcons>(InstalledIcons{{icons.begin(), icons.end()}});
    hook = g_signal_add_emission_hook(realize, 0, on_realize, installed.release(),
                                      [](gpointer data) { delete static_cast<InstalledIcons*>(data); });
}

} // namespace zs::gtk
