/*
 * Shows and withdraws desktop notifications over D-Bus with GLib's GDBus, and hands the server's
 * signals back to the plugin's handlers. notify and close both get the one connection from
 * connect, which opens it and subscribes to the signals on first use, and then make a blocking
 * method call through call. Signals take a separate path: on_signal unpacks them and runs the
 * matching handler. The handlers sit in a block shared with the subscriptions, so they can be set
 * before a connection exists.
 */
#include "platform/glib/gobject_ptr.hpp"
#include "plugins/notification/notification_server.hpp"

#include <gio/gio.h>
#include <mutex>
#include <string_view>

namespace zs::plugins {

namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

// What the signal callbacks reach; shared with the subscriptions, which may outlive the server object.
struct Handlers {
    std::mutex mutex;
    NotificationServer::ActionHandler on_action;
    NotificationServer::CloseHandler on_closed;
};

// Codes 1 to 3 are those the notification specification defines for a closing; another number,
// such as 4 or 0, becomes Undefined.
CloseReason close_reason(std::uint32_t code) {
    switch (code) {
    case 1:
        return CloseReason::Expired;
    case 2:
        return CloseReason::Dismissed;
    case 3:
        return CloseReason::Closed;
    default:
        return CloseReason::Undefined;
    }
}

void on_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
               GVariant* parameters, gpointer data) {
    // `data` points to a heap-held shared_ptr made for this subscription, hence the two
    // dereferences.
    auto& handlers = **static_cast<std::shared_ptr<Handlers>*>(data);
    // The signature is checked before unpacking, because g_variant_get requires a matching type. A
    // signal with other contents is ignored.
    if (g_strcmp0(signal, "ActionInvoked") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
        guint32 id = 0;
        const char* action = nullptr;
        // With "&s" the action points into `parameters` and is not to be freed. It is valid only
        // during this callback; the handler receives a std::string made from it.
        g_variant_get(parameters, "(u&s)", &id, &action);
        NotificationServer::ActionHandler handler;
        {
            // The handler is copied under the lock and run after it is released, so a handler that
            // calls set_handlers does not deadlock. An empty handler drops the signal.
            std::lock_guard lock(handlers.mutex);
            handler = handlers.on_action;
        }
        if (handler)
            handler(id, action);
    } else if (g_strcmp0(signal, "NotificationClosed") == 0 &&
               g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
        guint32 id = 0, reason = 0;
        g_variant_get(parameters, "(uu)", &id, &reason);
        NotificationServer::CloseHandler handler;
        {
            std::lock_guard lock(handlers.mutex);
            handler = handlers.on_closed;
        }
        // The id is passed on unfiltered, so the receiver has to match it against the ids it got
        // from notify.
        if (handler)
            handler(id, close_reason(reason));
    }
}

// Run by GLib once a subscription no longer needs its data. It drops that subscription's share;
// the Handlers block goes with the last one.
void release_handlers(gpointer data) {
    delete static_cast<std::shared_ptr<Handlers>*>(data);
}

class DbusNotificationServer final : public NotificationServer {
public:
    explicit DbusNotificationServer(DesktopServerOptions options) : m_options(std::move(options)) {}

    ~DbusNotificationServer() override {
        // Without a connection nothing was ever subscribed, as connect stores both under the same
        // lock.
        if (!m_connection)
            return;
        for (guint subscription : m_subscriptions)
            g_dbus_connection_signal_unsubscribe(m_connection.get(), subscription);
    }

    void set_handlers(ActionHandler on_action, CloseHandler on_closed) override {
        std::lock_guard lock(m_handlers->mutex);
        m_handlers->on_action = std::move(on_action);
        m_handlers->on_closed = std::move(on_closed);
    }

    Result<std::uint32_t> notify(const DesktopNotification& n) override {
        // Connecting comes before the builders are set up, so a failure here returns with nothing
        // to clean up.
        auto connection = connect();
        if (!connection)
            return fail(connection.error());
        GVariantBuilder actions;
        g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
        // The protocol wants a flat list in which ids and labels alternate: the pair {"open",
        // "Open"} adds two strings. Adding both in one pass keeps the count even.
        for (const auto& [id, label] : n.actions) {
            g_variant_builder_add(&actions, "s", id.c_str());
            g_variant_builder_add(&actions, "s", label.c_str());
        }
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        // Hints are added only when set, which leaves the choice to the server otherwise. Urgency
        // travels as a byte holding the enumerator's own value, Critical as 2, so the enum's
        // numbers are part of the protocol.
        if (n.urgency)
            g_variant_builder_add(&hints, "{sv}", "urgency",
                                  g_variant_new_byte(static_cast<guint8>(*n.urgency)));
        if (!n.sound_name.empty())
            g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string(n.sound_name.c_str()));
        if (n.silent)
            g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
        if (!n.desktop_entry.empty())
            g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                                  g_variant_new_string(n.desktop_entry.c_str()));
        if (!n.image_path.empty())
            g_variant_builder_add(&hints, "{sv}", "image-path", g_variant_new_string(n.image_path.c_str()));
        // -1 asks for the server's default and 0 for no expiry, so an absent timeout must not be
        // turned into 0.
        const gint32 expire = n.expire_timeout ? static_cast<gint32>(n.expire_timeout->count()) : -1;
        // The zero after the application name is the id to replace; zero asks for a new
        // notification. g_variant_new consumes both builders, and the floating result is taken
        // over by the call, so none of them is freed here.
        GVariant* parameters =
            g_variant_new("(susssasa{sv}i)", n.app_name.c_str(), guint32{0}, n.icon.c_str(),
                          n.summary.c_str(), n.body.c_str(), &actions, &hints, expire);
        auto reply = call(*connection, "Notify", parameters, G_VARIANT_TYPE("(u)"));
        if (!reply)
            return fail(reply.error());
        guint32 id = 0;
        // Safe to unpack without a check, because call was given "(u)" and GDBus turns a reply of
        // another type into an error.
        g_variant_get(reply->get(), "(u)", &id);
        return id;
    }

    Result<void> close(std::uint32_t server_id) override {
        auto connection = connect();
        if (!connection)
            return fail(connection.error());
        auto reply = call(*connection, "CloseNotification", g_variant_new("(u)", server_id), nullptr);
        if (!reply)
            return fail(reply.error());
        return {};
    }

private:
    // The connection, made and subscribed on first use. The signals are delivered in the main context of
    // the thread that subscribes: the global default one (the main loop's), as no task pushes its own.
    Result<GDBusConnection*> connect() {
        // Held throughout the setup, so two threads making their first calls together end up with
        // one connection and one set of subscriptions. A failed attempt stores nothing, and the
        // next call tries again.
        std::lock_guard lock(m_mutex);
        if (m_connection)
            return m_connection.get();
        gtk::GErrorPtr error;
        gtk::GCharPtr address;
        if (m_options.bus_address.empty())
            address =
                gtk::GCharPtr(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
        else
            address = gtk::GCharPtr(g_strdup(m_options.bus_address.c_str()));
        if (!address)
            return fail_message(std::string("no session bus for notifications: ") +
                                (error ? error->message : "no address"));
        // This connection is private to the server object, not the process-wide one from
        // g_bus_get_sync, which by default ends the process when the bus closes it. The
        // message-bus flag makes GDBus introduce itself to the bus, which is needed before other
        // calls.
        auto connection = gtk::GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
            address.get(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, error.out()));
        if (!connection)
            return fail_message(std::string("cannot connect to the session bus for notifications: ") +
                                (error ? error->message : "unknown error"));
        // Subscribing comes before the connection is handed out, so the signals of the very first
        // notification are not missed. Each subscription gets its own shared_ptr, as
        // release_handlers deletes one per subscription.
        for (const char* signal : {"ActionInvoked", "NotificationClosed"})
            m_subscriptions.push_back(g_dbus_connection_signal_subscribe(
                connection.get(), kName, kInterface, signal, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                on_signal, new std::shared_ptr<Handlers>(m_handlers), release_handlers));
        m_connection = std::move(connection);
        // The raw pointer stays valid after the lock is released, since the stored connection is
        // not replaced while the object lives.
        return m_connection.get();
    }

    Result<gtk::GVariantPtr> call(GDBusConnection* connection, const char* method, GVariant* parameters,
                                  const GVariantType* reply_type) {
        gtk::GErrorPtr error;
        // m_mutex is not held here: a GDBusConnection may be used from several threads, so one
        // slow answer does not hold up other callers. With NO_AUTO_START the bus does not launch a
        // server for the call, and a missing one shows up as one of the two errors tested next.
        auto reply = gtk::GVariantPtr::adopt(g_dbus_connection_call_sync(
            connection, kName, kPath, kInterface, method, parameters, reply_type,
            G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<int>(m_options.call_timeout.count()), nullptr,
            error.out()));
        if (reply)
            return reply;
        if (g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
            g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER))
            return fail_message("no notification server is running on the session bus");
        // A timeout can be reported by GLib itself or arrive as a D-Bus error, so the three forms
        // share one message.
        if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
            g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
            g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT))
            return fail_message("the notification server did not answer within " +
                                std::to_string(m_options.call_timeout.count()) + " ms");
        // Cuts the prefix GDBus puts before a remote error: "GDBus.Error:org.example.Failed: no
        // room" becomes "no room".
        if (error)
            g_dbus_error_strip_remote_error(error.get());
        return fail_message(std::string("the notification server failed: ") +
                            (error ? error->message : "unknown error"));
    }

    DesktopServerOptions m_options;
    // Guards the making of m_connection and m_subscriptions; the handlers have a mutex of their
    // own.
    std::mutex m_mutex;
    gtk::GObjectPtr<GDBusConnection> m_connection;
    std::vector<guint> m_subscriptions;
    // Made with the object rather than on connecting, so that set_handlers has somewhere to store
    // them from the start.
    std::shared_ptr<Handlers> m_handlers = std::make_shared<Handlers>();
};

} // namespace

// Only stores the options and does not touch the bus, so a missing bus is reported by the first
// notify or close.
std::shared_ptr<NotificationServer> desktop_notification_server(DesktopServerOptions options) {
    return std::make_shared<DbusNotificationServer>(std::move(options));
}

} // namespace zs::plugins
