/*
 * Shows a status item through GtkStatusIcon, for X trays. The constructor makes the icon hidden,
 * fills in its name, image, tooltip and title, builds the menu, connects the signals and shows the
 * icon last. From then on presses and releases run through on_button, which opens the menu when
 * the click asks for it and then reports the click to the icon callback. The signals carry a raw
 * pointer to the object, so it has to be disconnected from them before it goes.
 */
#include "platform/services/tray/status_item_xembed_gtk.hpp"

#include "platform/services/menu/menu_widgets_gtk.hpp"

#include <climits>
#include <gtk/gtk.h>

namespace zs::gtk {

namespace {

GObjectPtr<GdkPixbuf> pixbuf_of(const RgbaImage& image) {
    const std::uint32_t width = image.width();
    const std::uint32_t height = image.height();
    // GdkPixbuf takes sizes and the row length as int, and a row is width * 4 bytes. The largest
    // width let through is 536870911, whose row of 2147483644 bytes still fits. An empty result
    // leaves the icon without an image.
    if (width == 0 || height == 0 || width > INT_MAX / 4 || height > INT_MAX / 4)
        return {};
    // g_bytes_new copies the pixels and the pixbuf holds its own reference to the bytes, so
    // neither depends on `image` afterwards.
    auto bytes = GBytesPtr::adopt(g_bytes_new(image.rgba().data(), image.rgba().size()));
    return GObjectPtr<GdkPixbuf>::adopt(
        gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(width),
                                  static_cast<int>(height), static_cast<int>(width) * 4));
}

// GDK numbers these buttons 1, 2 and 3. Others, such as 8 on a mouse with side buttons, give
// nothing, and on_button then drops the event.
std::optional<MouseButton> button_of(guint button) {
    switch (button) {
    case GDK_BUTTON_PRIMARY:
        return MouseButton::Left;
    case GDK_BUTTON_MIDDLE:
        return MouseButton::Middle;
    case GDK_BUTTON_SECONDARY:
        return MouseButton::Right;
    default:
        return std::nullopt;
    }
}

} // namespace

// The X tray icon is deprecated in GTK 3 and still the one way into an XEmbed tray: its calls alone are
// let through.
XEmbedIcon::XEmbedIcon(const Settings& settings, Callbacks callbacks)
    : m_menu_on_left_click(settings.menu_on_left_click), m_callbacks(std::move(callbacks)) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    // Hidden until it is set up: the name only takes before the icon window exists.
    m_icon = GObjectPtr<GtkStatusIcon>::adopt(
        static_cast<GtkStatusIcon*>(g_object_new(GTK_TYPE_STATUS_ICON, "visible", FALSE, nullptr)));
    gtk_status_icon_set_name(m_icon.get(), settings.name.c_str());
    if (settings.image)
        if (auto pixbuf = pixbuf_of(*settings.image))
            gtk_status_icon_set_from_pixbuf(m_icon.get(), pixbuf.get());
    if (settings.tooltip)
        gtk_status_icon_set_tooltip_text(m_icon.get(), settings.tooltip->c_str());
    gtk_status_icon_set_title(m_icon.get(), settings.title.c_str());
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (settings.menu) // a menu has no parent to hold it
        m_menu = GObjectPtr<GtkWidget>::sink(gtk_menu_of(*settings.menu, m_callbacks.on_menu_item));
    // Both signals share one handler, which tells a press from a release by the event's type.
    g_signal_connect(m_icon.get(), "button-press-event", G_CALLBACK(on_button), this);
    g_signal_connect(m_icon.get(), "button-release-event", G_CALLBACK(on_button), this);
    set_visible(true);
}

XEmbedIcon::~XEmbedIcon() {
    // Comes first, so that hiding the icon or destroying the menu cannot call back into an object
    // half torn down.
    g_signal_handlers_disconnect_by_data(m_icon.get(), this);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_set_visible(m_icon.get(), FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (m_menu)
        gtk_widget_destroy(m_menu.get());
}

void XEmbedIcon::change_menu(const Menu& shown, const Menu& menu,
                             std::function<void(const MenuItem&)> on_menu_item) {
    // Stored before the menu is touched, because both branches below hand the stored callback to
    // the entries.
    m_callbacks.on_menu_item = std::move(on_menu_item);
    if (m_menu)
        update_menu_shell(m_menu.get(), shown, menu, m_callbacks.on_menu_item, nullptr);
    else
        m_menu = GObjectPtr<GtkWidget>::sink(gtk_menu_of(menu, m_callbacks.on_menu_item));
}

void XEmbedIcon::set_visible(bool visible) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_set_visible(m_icon.get(), visible);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

int XEmbedIcon::on_button(GtkStatusIcon* icon, void* event_data, void* data) {
    auto* self = static_cast<XEmbedIcon*>(data);
    auto* event = static_cast<GdkEventButton*>(event_data);
    // A double click arrives as two presses and releases; GTK's extra double-press events add nothing.
    if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE)
        return TRUE;
    auto button = button_of(event->button);
    if (!button)
        return TRUE;
    const bool press = event->type == GDK_BUTTON_PRESS;
    TrayIconEvent tray_event{.kind = TrayIconEvent::Kind::Click,
                             .x = event->x_root,
                             .y = event->y_root,
                             .button = *button,
                             .button_state = press ? MouseButtonState::Down : MouseButtonState::Up};
    // Without a known geometry the event keeps its default rectangle and is still reported.
    GdkRectangle area{};
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (gtk_status_icon_get_geometry(icon, nullptr, &area, nullptr))
        tray_event.icon_rect = {static_cast<double>(area.x), static_cast<double>(area.y),
                                static_cast<double>(area.width), static_cast<double>(area.height)};
    G_GNUC_END_IGNORE_DEPRECATIONS
    const bool opens_menu =
        press && self->m_menu &&
        (*button == MouseButton::Right || (*button == MouseButton::Left && self->m_menu_on_left_click));
    // Only the press opens the menu. With the left-click setting off, a left press gives just an
    // event; a right press gives both.
    if (opens_menu)
        gtk_menu_popup_at_pointer(GTK_MENU(self->m_menu.get()), reinterpret_cast<GdkEvent*>(event));
    if (self->m_callbacks.on_icon_event)
        self->m_callbacks.on_icon_event(tray_event);
    return TRUE;
}

} // namespace zs::gtk
