/*
 * Answers the desktop notification interface on D-Bus from a GLib main loop that runs on a
 * separate thread. The constructor connects, registers the object and asks for the name while its
 * own main context is the thread default, which ties the callbacks to that context, and then
 * starts the thread. Callbacks store what they receive under the mutex, and the condition variable
 * wakes owns_name and wait_for_notified. The destructor tears down through the same context and
 * joins the thread before it releases the loop.
 */
#include "support/fake_notification_server.hpp"

#include "platform/glib/gobject_ptr.hpp"
#include "support/test_bus.hpp"

#include <gio/gio.h>
#include <stdexcept>

namespace zs::testing {

namespace {

constexpr const char* kXml = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)";
constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr auto kDeadline = std::chrono::seconds(10);

} // namespace

// GLib callbacks get the address of this object as their data, so it must stay in place until the
// loop thread has been joined.
struct FakeNotificationServer::Impl {
    // Set before the thread starts and only read afterwards, so on_call looks at it without the
    // lock.
    bool answer = true;
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    gtk::GObjectPtr<GDBusConnection> connection;
    guint registration = 0;
    guint owner = 0;
    std::thread thread;

    mutable std::mutex mutex;
    std::condition_variable changed;
    // Empty until the bus first reports on the name, which owns_name treats as not owned yet.
    std::optional<bool> owned;
    std::vector<Notified> notified;
    std::vector<std::uint32_t> closed;
    std::vector<GDBusMethodInvocation*> unanswered;
    std::uint32_t next_id = 1;

    void emit(const char* signal, GVariant* parameters) {
        // The null destination broadcasts the signal instead of addressing one client.
        g_dbus_connection_emit_signal(connection.get(), nullptr, kPath, kName, signal, parameters, nullptr);
        // Blocks until the queued signal is written out, so a test that calls invoke_action or
        // close does not go on with it still waiting in the queue.
        g_dbus_connection_flush_sync(connection.get(), nullptr, nullptr);
    }

    static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        // Applies to every method, GetCapabilities included: the client stays blocked until its
        // own timeout or the destructor's error reply.
        if (!self->answer) {
            std::lock_guard lock(self->mutex);
            self->unanswered.push_back(invocation); // answered when the server goes
            return;
        }
        if (g_strcmp0(method, "Notify") == 0) {
            Notified n;
            const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
            GVariantIter* actions = nullptr;
            GVariantIter* hints = nullptr;
            // The strings read with & point into parameters and are not freed, while the two
            // iterators are allocated by this call and freed below.
            g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &app, &n.replaces_id, &icon, &summary, &body,
                          &actions, &hints, &n.expire_timeout);
            n.app_name = app;
            n.icon = icon;
            n.summary = summary;
            n.body = body;
            const char* action = nullptr;
            while (g_variant_iter_next(actions, "&s", &action))
                n.actions.emplace_back(action);
            const char* key = nullptr;
            GVariant* value = nullptr;
            while (g_variant_iter_next(hints, "{&sv}", &key, &value)) {
                // TRUE asks for type annotations, which keep a byte apart from a plain integer in
                // the text.
                gtk::GCharPtr text(g_variant_print(value, TRUE));
                n.hints[key] = text.get();
                g_variant_unref(value);
            }
            g_variant_iter_free(actions);
            g_variant_iter_free(hints);
            {
                std::lock_guard lock(self->mutex);
                // Each Notify takes a new id, even one that replaces an earlier notification: the
                // first call gets 1, and a second with replaces_id 1 gets 2.
                n.id = self->next_id++;
                self->notified.push_back(n);
            }
            self->changed.notify_all();
            // Replies after the call is stored, so a client that has its id can count on finding
            // the entry in notified().
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", n.id));
        } else if (g_strcmp0(method, "CloseNotification") == 0) {
            guint32 id = 0;
            g_variant_get(parameters, "(u)", &id);
            {
                std::lock_guard lock(self->mutex);
                // Nothing is notified here because the two waits look only at owned and notified.
                self->closed.push_back(id);
            }
            g_dbus_method_invocation_return_value(invocation, nullptr);
            // The signal follows the reply, and is sent for any id, known or not. Here the reason
            // is fixed at 3; close() lets a test choose one.
            self->emit("NotificationClosed", g_variant_new("(uu)", id, 3u));
        } else if (g_strcmp0(method, "GetCapabilities") == 0) {
            // The ^as format reads up to the null pointer, so that must stay the last element.
            const char* caps[] = {"actions", "body", "sound", nullptr};
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
        } else {
            // Only GetServerInformation is left at this point, because GDBus itself refuses
            // methods that the registered XML does not declare. The four strings match its four
            // out arguments.
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new("(ssss)", "fake", "tests", "1", "1.2"));
        }
    }

    void set_owned(bool value) {
        {
            std::lock_guard lock(mutex);
            owned = value;
        }
        changed.notify_all();
    }
};

FakeNotificationServer::FakeNotificationServer(std::string address, bool answer)
    : m_impl(std::make_unique<Impl>()) {
    Impl& impl = *m_impl;
    impl.answer = answer;
    // GDBus delivers calls and name changes to the context that is the thread default when they
    // are set up. It is popped on the failure path too, so the caller's thread is not left with
    // it.
    g_main_context_push_thread_default(impl.context);
    try {
        impl.connection = test::connect_to_bus(address, "fake notification server");
    } catch (...) {
        g_main_context_pop_thread_default(impl.context);
        throw;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
    static const GDBusInterfaceVTable vtable = {Impl::on_call, nullptr, nullptr, {}};
    impl.registration = g_dbus_connection_register_object(impl.connection.get(), kPath, node->interfaces[0],
                                                          &vtable, &impl, nullptr, nullptr);
    // The registration holds its own reference to the interface description, so the node can go
    // now.
    g_dbus_node_info_unref(node);
    impl.owner = g_bus_own_name_on_connection(
        impl.connection.get(), kName, G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const char*, gpointer data) { static_cast<Impl*>(data)->set_owned(true); },
        [](GDBusConnection*, const char*, gpointer data) { static_cast<Impl*>(data)->set_owned(false); },
        &impl, nullptr);
    g_main_context_pop_thread_default(impl.context);
    // Started last, so the loop thread finds the connection, the registration and the owner id
    // already set.
    impl.thread = std::thread([&impl] {
        g_main_context_push_thread_default(impl.context);
        g_main_loop_run(impl.loop);
        g_main_context_pop_thread_default(impl.context);
    });
}

FakeNotificationServer::~FakeNotificationServer() {
    Impl& impl = *m_impl;
    g_main_context_invoke(
        impl.context,
        [](gpointer data) {
            auto* self = static_cast<Impl*>(data);
            // Held calls are answered while the connection is still in use. Each reply also gives
            // up the invocation, so the list must be cleared afterwards.
            for (GDBusMethodInvocation* invocation : self->unanswered)
                g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                           "gone");
            self->unanswered.clear();
            g_bus_unown_name(self->owner);
            g_dbus_connection_unregister_object(self->connection.get(), self->registration);
            g_main_loop_quit(self->loop);
            return G_SOURCE_REMOVE;
        },
        &impl);
    // The thread uses the loop, the context and the connection until it ends, so they are released
    // only after the join.
    impl.thread.join();
    impl.connection = {};
    g_main_loop_unref(impl.loop);
    g_main_context_unref(impl.context);
}

bool FakeNotificationServer::owns_name() {
    // Keeps waiting while the name is unreported or held elsewhere, so a false result takes the
    // full ten seconds.
    std::unique_lock lock(m_impl->mutex);
    // A name another connection holds comes to this one, queued, when that one lets it go.
    return m_impl->changed.wait_for(lock, kDeadline, [this] { return m_impl->owned.value_or(false); });
}

std::vector<FakeNotificationServer::Notified> FakeNotificationServer::notified() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->notified;
}

std::vector<std::uint32_t> FakeNotificationServer::closed() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->closed;
}

bool FakeNotificationServer::wait_for_notified(std::size_t count) {
    std::unique_lock lock(m_impl->mutex);
    // Counts all calls since construction: after waiting for 1, a test that expects one more must
    // wait for 2.
    return m_impl->changed.wait_for(lock, kDeadline, [&] { return m_impl->notified.size() >= count; });
}

void FakeNotificationServer::invoke_action(std::uint32_t id, const std::string& action) {
    // The id is not compared with those handed out, so a test can also send an action for a
    // notification that does not exist.
    m_impl->emit("ActionInvoked", g_variant_new("(us)", id, action.c_str()));
}

void FakeNotificationServer::close(std::uint32_t id, std::uint32_t reason) {
    // Sends the signal alone. closed() lists what clients asked to close, so it does not change
    // here.
    m_impl->emit("NotificationClosed", g_variant_new("(uu)", id, reason));
}

} // namespace zs::testing
