/*
 * Exports one status item as a StatusNotifierItem object on D-Bus and announces it to the
 * desktop's watcher. Once the object is exported, each appearance of the watcher's name starts a
 * registration, whose outcome goes to on_host_changed. Hosts read their properties from
 * m_properties; update replaces these and signals what to read again. Clicks come back as method
 * calls and leave through on_icon_event. The GDBus callbacks hold the item's bare address, so the
 * destructor has to end them all.
 */
#include "platform/services/tray/status_item_sni_gtk.hpp"

#include "platform/services/tray/status_item_format.hpp"

#include <gio/gio.h>

namespace zs::gtk {

namespace {

constexpr const char* kInterface = "org.kde.StatusNotifierItem";
// Serves as the watcher's bus name, to watch and to call, and as the name of its interface.
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

// GDBus checks calls against this description before they reach the handlers below. The types here
// have to agree with what on_get_property returns and what click unpacks, and the interface's name
// with kInterface, by which it is looked up.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

GDBusInterfaceInfo* interface_info() {
    // Parsed once and kept for the life of the process.
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    // The result belongs to the node, so it stays valid only because the node is never freed.
    return g_dbus_node_info_lookup_interface(node, kInterface);
}

// A floating value, for the caller to pass on to what sinks it.
GVariant* pixmaps(const std::optional<RgbaImage>& image) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
    // No image gives an empty list, which is also the answer for the overlay and attention icons.
    // A 2 x 1 image gives one element: 2, 1 and 8 bytes.
    if (image) {
        const std::vector<std::uint8_t> argb = argb32_network_order(*image);
        // Floating: the builder sinks it.
        g_variant_builder_add(&list, "(ii@ay)", static_cast<gint32>(image->width()),
                              static_cast<gint32>(image->height()),
                              g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1));
    }
    return g_variant_builder_end(&list);
}

TrayIconEvent click(MouseButton button, GVariant* parameters) {
    gint32 x = 0, y = 0;
    // GDBus has already matched the arguments to the XML, so there are two integers here. The
    // event's id stays empty; the registry finds handlers by it, so it has to be filled in before
    // the event is dispatched there.
    g_variant_get(parameters, "(ii)", &x, &y);
    // A host reports a finished click only: the button has been released.
    return TrayIconEvent{.kind = TrayIconEvent::Kind::Click,
                         .x = static_cast<double>(x),
                         .y = static_cast<double>(y),
                         .button = button,
                         .button_state = MouseButtonState::Up};
}

} // namespace

SniItem::SniItem(GDBusConnection* connection, std::string object_path, SniProperties properties,
                 Callbacks callbacks)
    : m_connection(GObjectPtr<GDBusConnection>::retain(connection)), m_object_path(std::move(object_path)),
      m_properties(std::move(properties)), m_callbacks(std::move(callbacks)) {}

Result<std::unique_ptr<SniItem>> SniItem::create(GDBusConnection* connection, std::string object_path,
                                                 SniProperties properties, Callbacks callbacks) {
    // Allocated before anything is registered, because GDBus keeps this address as user data and
    // it must not change afterwards.
    std::unique_ptr<SniItem> item(
        new SniItem(connection, std::move(object_path), std::move(properties), std::move(callbacks)));
    // The null entry is the property setter: the XML declares every property read-only.
    static const GDBusInterfaceVTable vtable{on_method_call, on_get_property, nullptr, {}};
    GErrorPtr error;
    item->m_registration = g_dbus_connection_register_object(
        connection, item->m_object_path.c_str(), interface_info(), &vtable, item.get(), nullptr, error.out());
    // GDBus returns 0 when it fails, for instance when this interface is already exported at the
    // path.
    if (item->m_registration == 0)
        return fail_message("cannot export the status item: " + std::string(error ? error->message : ""));
    // Starts after the export, so a host that learns of the item can read it at once. GDBus first
    // reports the present state: with no watcher on the bus, on_watcher_vanished is called and the
    // owner hears false.
    item->m_watch =
        g_bus_watch_name_on_connection(connection, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                       on_watcher_appeared, on_watcher_vanished, item.get(), nullptr);
    return item;
}

SniItem::~SniItem() {
    // The reply's callback still runs after this, but it sees the cancellation and returns before
    // it touches the item, which is gone by then.
    if (m_pending)
        g_cancellable_cancel(m_pending.get());
    if (m_watch)
        g_bus_unwatch_name(m_watch);
    if (m_registration)
        g_dbus_connection_unregister_object(m_connection.get(), m_registration);
}

// The flags choose the signals: with `icon` and `tooltip` set, NewIcon and NewToolTip go out. The
// properties are replaced first, since a host answers those signals by reading them again;
// NewStatus alone carries its new value.
void SniItem::update(SniProperties properties, bool icon, bool tooltip, bool title, bool status) {
    m_properties = std::move(properties);
    auto emit = [this](const char* signal, GVariant* parameters) {
        // A host that went away misses the signal, which is no error; the call sinks the parameters.
        g_dbus_connection_emit_signal(m_connection.get(), nullptr, m_object_path.c_str(), kInterface, signal,
                                      parameters, nullptr);
    };
    if (icon)
        emit("NewIcon", nullptr);
    if (tooltip)
        emit("NewToolTip", nullptr);
    if (title)
        emit("NewTitle", nullptr);
    if (status)
        emit("NewStatus", g_variant_new("(s)", m_properties.passive ? "Passive" : "Active"));
}

void SniItem::on_method_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, void* data) {
    auto* self = static_cast<SniItem*>(data);
    const std::string_view name(method);
    // The position is unpacked before the reply, which takes over the invocation that the
    // parameters came with.
    std::optional<TrayIconEvent> event;
    if (name == "Activate")
        event = click(MouseButton::Left, parameters);
    else if (name == "SecondaryActivate")
        event = click(MouseButton::Middle, parameters);
    else if (name == "ContextMenu")
        event = click(MouseButton::Right, parameters);
    // Scroll has no event of its own: it is accepted and changes nothing.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // Called after the reply, so the host does not wait for the handler, and last, so nothing here
    // reads the item once the handler has returned.
    if (event && self->m_callbacks.on_icon_event)
        self->m_callbacks.on_icon_event(*event);
}

// Every value returned is floating: the connection sinks it.
GVariant* SniItem::on_get_property(GDBusConnection*, const char*, const char*, const char*,
                                   const char* property, GError**, void* data) {
    const auto* self = static_cast<SniItem*>(data);
    const SniProperties& p = self->m_properties;
    const std::string_view name(property);
    if (name == "Category")
        return g_variant_new_string("ApplicationStatus");
    if (name == "Id")
        return g_variant_new_string(p.id.c_str());
    if (name == "Title")
        return g_variant_new_string(p.title.c_str());
    if (name == "Status")
        return g_variant_new_string(p.passive ? "Passive" : "Active");
    if (name == "WindowId")
        return g_variant_new_int32(0);
    if (name == "IconPixmap")
        return pixmaps(p.image);
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap")
        return pixmaps(std::nullopt);
    // The fields are icon name, icon pixmaps, title and text. The tooltip goes in as the title:
    // "Mail" gives ("", [], "Mail", ""), and no tooltip leaves that field empty too.
    if (name == "ToolTip")
        return g_variant_new("(s@a(iiay)ss)", "", pixmaps(std::nullopt), p.tooltip.value_or("").c_str(), "");
    if (name == "ItemIsMenu")
        return g_variant_new_boolean(p.item_is_menu);
    // An object path cannot be an empty string, so an item without a menu answers with a
    // placeholder path.
    if (name == "Menu")
        return g_variant_new_object_path(p.menu_object_path.value_or("/NO_DBUSMENU").c_str());
    // Fits properties of type s only. One of another type added to the XML needs its own branch
    // above, as the value must have the declared type.
    return g_variant_new_string(""); // the icon names, theme path and movie: none
}

// Runs again whenever the watcher comes back, for example after the desktop's panel restarts; a
// new watcher does not know the item until it registers again.
void SniItem::on_watcher_appeared(GDBusConnection*, const char*, const char*, void* data) {
    static_cast<SniItem*>(data)->register_with_watcher();
}

void SniItem::on_watcher_vanished(GDBusConnection*, const char*, void* data) {
    auto* self = static_cast<SniItem*>(data);
    // A registration still under way is dropped, so its late failure does not report the same loss
    // a second time.
    if (self->m_pending) {
        g_cancellable_cancel(self->m_pending.get());
        self->m_pending = {};
    }
    // False can still come twice in a row, from a failed registration and then from the watcher
    // leaving, so the receiver has to bear repeats.
    if (self->m_callbacks.on_host_changed)
        self->m_callbacks.on_host_changed(false);
}

// Keeps one registration current at a time: an earlier one is cancelled, and its callback then
// reports nothing.
void SniItem::register_with_watcher() {
    if (m_pending)
        g_cancellable_cancel(m_pending.get());
    // A new object for each call, since a cancelled GCancellable stays cancelled and would end the
    // next call at once.
    m_pending = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
    // The item is named by its object path; the watcher takes the caller's bus name with it. The call
    // sinks the floating parameters.
    g_dbus_connection_call(
        m_connection.get(), kWatcher, "/StatusNotifierWatcher", kWatcher, "RegisterStatusNotifierItem",
        g_variant_new("(s)", m_object_path.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, m_pending.get(),
        [](GObject* source, GAsyncResult* result, void* data) {
            GErrorPtr error;
            // The reply carries nothing: dropped at once.
            (void)GVariantPtr::adopt(
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
            const bool cancelled = error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED);
            // Errors other than cancellation, such as a timeout or a watcher that refuses the
            // call, are reported as not registered.
            const bool registered = !error;
            // Has to come before any use of `data`, which may point to a destroyed item when the
            // call was cancelled.
            if (cancelled)
                return; // the item has gone, or a newer registration replaced this one
            // Only the current registration gets this far, so the item is alive and m_pending is
            // this call's own. It is cleared before the owner is told, so nothing finished is left
            // to cancel.
            auto* self = static_cast<SniItem*>(data);
            self->m_pending = {};
            if (self->m_callbacks.on_host_changed)
                self->m_callbacks.on_host_changed(registered);
        },
        this);
}

} // namespace zs::gtk
