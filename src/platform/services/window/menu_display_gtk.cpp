/*
 * Carries out menu requests for windows named by label. Each operation resolves the label through
 * the weakly held window service and fails with a message when the service or the window is gone.
 * Menu bars are passed on to the NativeWindow and predefined items to the actions installed on it,
 * while pop-ups are built and owned here, one for each label.
 */
#include "platform/services/window/menu_display_gtk.hpp"

#include "platform/services/menu/menu_widgets_gtk.hpp"
#include "platform/services/window/app_menu_gtk.hpp"
#include "platform/services/window/native_window_gtk.hpp"
#include "platform/services/window/window_service_gtk.hpp"

#include <gtk/gtk.h>

namespace zs::gtk {

namespace {

Result<NativeWindow*> window_of(const std::weak_ptr<GtkWindows>& windows, std::string_view label) {
    auto held = windows.lock();
    NativeWindow* window = held ? held->native_window(label) : nullptr;
    if (!window)
        return fail_message("no window has the label `" + std::string(label) + "`");
    // The pointer does not own the window: callers use it at once, within the same call, and do
    // not keep it.
    return window;
}

} // namespace

// Releasing our reference would not take down a menu that GTK still refers to, so each one is
// destroyed explicitly.
GtkMenuDisplay::~GtkMenuDisplay() {
    for (auto& [label, menu] : m_popups)
        gtk_widget_destroy(menu.get());
}

bool GtkMenuDisplay::has_window(std::string_view window_label) const {
    auto windows = m_windows.lock();
    return windows && windows->has_window(window_label);
}

Result<void> GtkMenuDisplay::set_window_menu(std::string_view window_label, const std::optional<Menu>& menu) {
    auto window = window_of(m_windows, window_label);
    if (!window)
        return fail(window.error());
    (*window)->set_menu_bar(menu);
    return {};
}

Result<void> GtkMenuDisplay::popup(std::string_view window_label, const Menu& menu) {
    auto window = window_of(m_windows, window_label);
    if (!window)
        return fail(window.error());
    GtkWidget* toplevel = GTK_WIDGET((*window)->gtk_window());
    GdkWindow* surface = gtk_widget_get_window(toplevel);
    if (!gtk_widget_get_visible(toplevel) || !surface)
        return fail_message("the window `" + std::string(window_label) + "` is not shown");
    // Where the pointer is, in the window; a pointer elsewhere on the screen is clamped into it by the
    // menu's placement.
    GdkRectangle at{0, 0, 1, 1};
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(toplevel));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer)
        gdk_window_get_device_position(surface, pointer, &at.x, &at.y, nullptr);
    // The page's call comes from no event of the toolkit's: a press at the pointer stands in for one, so
    // that the menu takes the pointer as a clicked one would.
    GHandle<GdkEvent, gdk_event_free> trigger(gdk_event_new(GDK_BUTTON_PRESS));
    // Freeing the event also releases its window, so the event is given a reference of its own.
    trigger->button.window = GDK_WINDOW(g_object_ref(surface));
    trigger->button.send_event = TRUE;
    trigger->button.time = GDK_CURRENT_TIME;
    trigger->button.x = at.x;
    trigger->button.y = at.y;
    trigger->button.button = GDK_BUTTON_SECONDARY;
    if (pointer)
        gdk_event_set_device(trigger.get(), pointer);

    // The callback owns copies of the handler and the label, since it runs after this call, when
    // the string_view may no longer be valid.
    auto widget = GObjectPtr<GtkWidget>::sink(
        gtk_menu_of(menu, [on_activate = menu.on_activate(), label = std::string(window_label)](
                              const MenuItem& item) { activate_later(on_activate, item, label); }));
    // The earlier menu's entry must be erased, not just its widget destroyed: emplace below leaves
    // an existing entry as it is and would drop the new menu.
    auto earlier = m_popups.find(window_label);
    if (earlier != m_popups.end()) {
        gtk_widget_destroy(earlier->second.get());
        m_popups.erase(earlier);
    }
    gtk_menu_set_screen(GTK_MENU(widget.get()), gtk_widget_get_screen(toplevel));
    gtk_menu_popup_at_rect(GTK_MENU(widget.get()), surface, &at, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, trigger.get());
    m_popups.emplace(std::string(window_label), std::move(widget));
    return {};
}

Result<void> GtkMenuDisplay::run_predefined(PredefinedItem item, std::string_view window_label) {
    auto window = window_of(m_windows, window_label);
    if (!window)
        return fail(window.error());
    // An item without an action still counts as success; only a missing window is reported.
    activate_predefined(GTK_WIDGET((*window)->gtk_window()), item);
    return {};
}

} // namespace zs::gtk
