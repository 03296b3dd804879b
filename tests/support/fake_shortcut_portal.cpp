/*
 * Plays the global shortcuts portal on D-Bus, served by a GLib main loop on a separate thread. A
 * client creates a session, binds shortcuts in it and gets the outcome the test has chosen;
 * activate and deactivate then send signals for a session and shortcut. An answered request
 * produces two messages, a Response signal with the result and a method reply with the request's
 * path. Callbacks manage the registered objects on the loop's context, while the mutex guards what
 * tests set and read. The destructor takes the objects off the bus through that context and joins
 * the thread.
 */
#include "support/fake_shortcut_portal.hpp"

#include "platform/glib/gobject_ptr.hpp"
#include "support/test_bus.hpp"

#include <chrono>
#include <condition_variable>
#include <gio/gio.h>
#include <list>
#include <optional>
#include <stdexcept>
#include <thread>

namespace zs::testing {

namespace {

// GDBus checks incoming calls against this description, so a method that on_call is to serve must
// be declared here as well. Session and Request describe the objects that add_closable registers
// at paths of their own.
constexpr const char* kXml = R"xml(<node>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" direction="in"/><arg type="a(sa{sv})" direction="in"/><arg type="s" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
    </method>
    <signal name="Activated"><arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/></signal>
    <signal name="Deactivated"><arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadAll"><arg type="as" direction="in"/><arg type="a{sa{sv}}" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.portal.Session">
    <method name="Close"/>
  </interface>
  <interface name="org.freedesktop.portal.Request">
    <method name="Close"/>
  </interface>
</node>)xml";
constexpr const char* kName = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr auto kDeadline = std::chrono::seconds(10);

using NodeInfoPtr = gtk::GRefPtr<GDBusNodeInfo, g_dbus_node_info_ref, g_dbus_node_info_unref>;
using ContextPtr = gtk::GRefPtr<GMainContext, g_main_context_ref, g_main_context_unref>;
using IterPtr = gtk::GHandle<GVariantIter, g_variant_iter_free>;

// A text member of a{sv} options, or `missing`.
std::string text_of(GVariant* options, const char* key, const char* missing = "") {
    // The lookup fails for an absent key and also for a value that is not a string, so both give
    // `missing`.
    char* text = nullptr;
    if (!g_variant_lookup(options, key, "s", &text))
        return missing;
    // The lookup hands out a copy of the text. GCharPtr frees it once the returned string has been
    // built from it.
    return gtk::GCharPtr(text).get();
}

} // namespace

// GLib callbacks and the Closable entries hold the address of this object, so it must not move or
// go away before the loop thread has ended.
struct FakeShortcutPortal::Impl {
    // Set before the thread starts and only read afterwards, so it needs no lock. With 0 the fake
    // registers Settings in place of GlobalShortcuts.
    unsigned version = 1;
    ContextPtr context = ContextPtr::adopt(g_main_context_new());
    gtk::GMainLoopPtr loop = gtk::GMainLoopPtr::adopt(g_main_loop_new(context.get(), FALSE));
    gtk::GObjectPtr<GDBusConnection> connection;
    NodeInfoPtr node;
    guint registration = 0;
    guint owner = 0;
    std::thread thread;
    // The data of one Close callback. The pointer to member selects the list that receives the
    // path, which lets sessions and requests share the same code.
    struct Closable {
        Impl* impl;
        std::string path;
        std::vector<std::string> Impl::*closed;
    };
    // Holds the GDBus registration id of each object still on the bus. It is used without the
    // mutex, so test threads must not reach it directly.
    std::map<std::string, guint> objects; // sessions and requests waiting, by path
    // A list because GDBus keeps the address of each element: a vector would move them as it
    // grows.
    std::list<Closable> closables;        // what their callbacks reach, for as long as the fake lives

    mutable std::mutex mutex;
    std::condition_variable changed;
    // Stays empty until the bus first reports on the name.
    std::optional<bool> owned;
    Answer answer = Answer::Confirm;
    // An id with no entry is bound as asked; false leaves it out of the answer, and true lists it
    // with an empty trigger.
    std::map<std::string, bool> unbound; // id: whether it is listed
    std::vector<std::string> sessions;
    std::vector<Binding> bindings;
    std::vector<std::string> closed_sessions;
    std::vector<std::string> closed_requests;

    GDBusInterfaceInfo* interface(const char* name) const {
        return g_dbus_node_info_lookup_interface(node.get(), name);
    }

    // The path of a request or session object, made of the caller's unique name and its token.
    static std::string object_path(const char* kind, const char* sender, const std::string& token) {
        // Sender ":1.42" with kind "request" and token "abc" gives
        // "/org/freedesktop/portal/desktop/request/1_42/abc". The dot has to go because an object
        // path element may hold only letters, digits and underscores.
        std::string name = sender + 1; // without ':'
        for (char& c : name)
            if (c == '.')
                c = '_';
        return std::string(kPath) + "/" + kind + "/" + name + "/" + token;
    }

    // Sends the outcome of a request from the request's own path, by which the client recognises
    // it. The @ in the format takes over the floating results, so callers do not release them.
    void respond(const std::string& request, guint32 code, GVariant* results) {
        g_dbus_connection_emit_signal(connection.get(), nullptr, request.c_str(),
                                      "org.freedesktop.portal.Request", "Response",
                                      g_variant_new("(u@a{sv})", code, results), nullptr);
    }

    // An object with one Close method at `path`; `closed` records it when called.
    void add_closable(const std::string& path, const char* interface_name,
                      std::vector<std::string> Impl::*closed) {
        // Shared by all closable objects; the data pointer tells them apart.
        static const GDBusInterfaceVTable vtable = {
            [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
               GDBusMethodInvocation* invocation, gpointer data) {
                auto* closable = static_cast<Closable*>(data);
                Impl& impl = *closable->impl;
                const std::string closed_path = closable->path;
                {
                    // Covers only the list that tests read. The reply and the change to objects
                    // happen outside it.
                    std::lock_guard lock(impl.mutex);
                    (impl.*(closable->closed)).push_back(closed_path);
                }
                g_dbus_method_invocation_return_value(invocation, nullptr);
                // The object leaves the bus after its first Close, so a later Close on that path
                // gets an error from GDBus and is not recorded again.
                if (auto found = impl.objects.find(closed_path); found != impl.objects.end()) {
                    g_dbus_connection_unregister_object(impl.connection.get(), found->second);
                    impl.objects.erase(found);
                }
            },
            nullptr,
            nullptr,
            {}};
        objects[path] = g_dbus_connection_register_object(
            connection.get(), path.c_str(), interface(interface_name), &vtable,
            &closables.emplace_back(Closable{this, path, closed}), nullptr, nullptr);
    }

    static void on_call(GDBusConnection*, const char* sender, const char*, const char*, const char* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (g_strcmp0(method, "CreateSession") == 0) {
            // The client chooses both tokens, so it can work out the request path and subscribe to
            // Response before it calls. Without a token the path ends in "none".
            auto options = gtk::GVariantPtr::adopt(g_variant_get_child_value(parameters, 0));
            const std::string request =
                object_path("request", sender, text_of(options.get(), "handle_token", "none"));
            const std::string session =
                object_path("session", sender, text_of(options.get(), "session_handle_token", "none"));
            {
                std::lock_guard lock(self->mutex);
                self->sessions.push_back(session);
            }
            // Registered before any answer goes out, so the client can close the session as soon
            // as it learns the path.
            self->add_closable(session, "org.freedesktop.portal.Session", &Impl::closed_sessions);
            GVariantBuilder results;
            g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
            // A string, as the portal has always sent it.
            g_variant_builder_add(&results, "{sv}", "session_handle", g_variant_new_string(session.c_str()));
            // Response leaves ahead of the method reply. A client that subscribes only after it
            // has read the path from the reply misses it.
            self->respond(request, 0, g_variant_builder_end(&results));
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
            return;
        }
        if (g_strcmp0(method, "BindShortcuts") == 0) {
            const char* session = nullptr;
            GVariantIter* list = nullptr;
            const char* parent = nullptr;
            GVariant* options_value = nullptr;
            // The strings read with & borrow from parameters. The iterator and the options are new
            // references, which the two holders below take over and release.
            g_variant_get(parameters, "(&oa(sa{sv})&s@a{sv})", &session, &list, &parent, &options_value);
            IterPtr shortcuts(list);
            auto options = gtk::GVariantPtr::adopt(options_value);
            const std::string request =
                object_path("request", sender, text_of(options.get(), "handle_token", "none"));
            Binding binding{session, {}, parent};
            const char* id = nullptr;
            GVariant* properties_value = nullptr;
            while (g_variant_iter_next(shortcuts.get(), "(&s@a{sv})", &id, &properties_value)) {
                // Each step of the iterator gives a new reference, adopted here so that it is
                // released before the next step.
                auto properties = gtk::GVariantPtr::adopt(properties_value);
                Shortcut shortcut{id, text_of(properties.get(), "description"),
                                  text_of(properties.get(), "preferred_trigger")};
                binding.shortcuts.push_back(std::move(shortcut));
            }
            Answer answer;
            std::map<std::string, bool> unbound;
            {
                // The answer and the exceptions are copied under the same lock that stores the
                // binding. A set_answer or leave_unbound that comes later therefore affects only
                // later calls, and the lock is not held while the reply is built.
                std::lock_guard lock(self->mutex);
                self->bindings.push_back(binding);
                answer = self->answer;
                unbound = self->unbound;
            }
            self->changed.notify_all();
            if (answer == Answer::Never) {
                // The dialog stays open until the client takes the request back.
                self->add_closable(request, "org.freedesktop.portal.Request", &Impl::closed_requests);
                // The client gets its request path as usual but no Response, so it goes on waiting
                // for an outcome.
                g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
                return;
            }
            GVariantBuilder results;
            g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
            // An answer other than Confirm or Never skips this block and sends code 1 with empty
            // results.
            if (answer == Answer::Confirm) {
                GVariantBuilder bound;
                g_variant_builder_init(&bound, G_VARIANT_TYPE("a(sa{sv})"));
                for (const Shortcut& shortcut : binding.shortcuts) {
                    // After leave_unbound("b", false) and leave_unbound("c", true), a call for a,
                    // b and c is answered with a and c, where c has an empty trigger.
                    auto left = unbound.find(shortcut.id);
                    if (left != unbound.end() && !left->second)
                        continue;
                    GVariantBuilder described;
                    g_variant_builder_init(&described, G_VARIANT_TYPE_VARDICT);
                    g_variant_builder_add(&described, "{sv}", "description",
                                          g_variant_new_string(shortcut.description.c_str()));
                    // A preferred trigger "Ctrl+K" comes back as "Press Ctrl+K", so a test can
                    // tell the portal's text from the one the client asked for.
                    const std::string trigger =
                        left != unbound.end() ? "" : "Press " + shortcut.preferred_trigger;
                    g_variant_builder_add(&described, "{sv}", "trigger_description",
                                          g_variant_new_string(trigger.c_str()));
                    // Given the address of a builder, the a{sv} part ends that builder and takes
                    // its contents, so described needs no separate end call.
                    g_variant_builder_add(&bound, "(sa{sv})", shortcut.id.c_str(), &described);
                }
                g_variant_builder_add(&results, "{sv}", "shortcuts", g_variant_builder_end(&bound));
            }
            self->respond(request, answer == Answer::Confirm ? 0 : 1, g_variant_builder_end(&results));
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
            return;
        }
        // With version 0 a ReadAll call ends here: Settings is declared at the path, but its
        // method is not served.
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                   "not in this fake");
    }

    // GDBus expects either a value or null with the error set, so the last branch has to fill in
    // the error.
    static GVariant* on_get_property(GDBusConnection*, const char*, const char*, const char*,
                                     const char* property, GError** error, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (g_strcmp0(property, "version") == 0)
            return g_variant_new_uint32(self->version);
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no such property");
        return nullptr;
    }

    void set_owned(bool value) {
        {
            std::lock_guard lock(mutex);
            owned = value;
        }
        changed.notify_all();
    }

    void emit(const char* signal, const std::string& session, const std::string& id) {
        // Leaves from the portal's main path and names the session in its arguments, unlike
        // Response, which leaves from the request's path. The guint64 type matters because "t"
        // reads 64 bits from the variable arguments.
        g_dbus_connection_emit_signal(connection.get(), nullptr, kPath,
                                      "org.freedesktop.portal.GlobalShortcuts", signal,
                                      g_variant_new("(ost@a{sv})", session.c_str(), id.c_str(), guint64{1234},
                                                    g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
                                      nullptr);
        // Blocks until the signal is written out, so it is no longer queued when activate or
        // deactivate returns.
        g_dbus_connection_flush_sync(connection.get(), nullptr, nullptr);
    }
};

FakeShortcutPortal::FakeShortcutPortal(std::string address, unsigned version)
    : m_impl(std::make_unique<Impl>()) {
    Impl& impl = *m_impl;
    impl.version = version;
    // Must be in place before the object and the name are set up, since GDBus ties their callbacks
    // to the thread default context of that moment. Both ways out of the constructor pop it again.
    g_main_context_push_thread_default(impl.context.get());
    try {
        impl.connection = test::connect_to_bus(address, "fake shortcut portal");
    } catch (...) {
        g_main_context_pop_thread_default(impl.context.get());
        throw;
    }
    // Kept as a member because add_closable looks up the Session and Request interfaces in it for
    // as long as calls arrive.
    impl.node = NodeInfoPtr::adopt(g_dbus_node_info_new_for_xml(kXml, nullptr));
    static const GDBusInterfaceVTable vtable = {Impl::on_call, Impl::on_get_property, nullptr, {}};
    // Without global shortcuts the portal still has other interfaces at its path.
    impl.registration = g_dbus_connection_register_object(
        impl.connection.get(), kPath,
        impl.interface(version == 0 ? "org.freedesktop.portal.Settings"
                                    : "org.freedesktop.portal.GlobalShortcuts"),
        &vtable, &impl, nullptr, nullptr);
    impl.owner = g_bus_own_name_on_connection(
        impl.connection.get(), kName, G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const char*, gpointer data) { static_cast<Impl*>(data)->set_owned(true); },
        [](GDBusConnection*, const char*, gpointer data) { static_cast<Impl*>(data)->set_owned(false); },
        &impl, nullptr);
    g_main_context_pop_thread_default(impl.context.get());
    // Comes last, when the connection, the node and both ids are in place for the callbacks.
    impl.thread = std::thread([&impl] {
        g_main_context_push_thread_default(impl.context.get());
        g_main_loop_run(impl.loop.get());
        g_main_context_pop_thread_default(impl.context.get());
    });
}

FakeShortcutPortal::~FakeShortcutPortal() {
    Impl& impl = *m_impl;
    g_main_context_invoke(
        impl.context.get(),
        [](gpointer data) {
            auto* self = static_cast<Impl*>(data);
            // Sessions and requests that no client closed are still registered, with data pointers
            // into closables, so they must go before Impl does.
            for (const auto& [path, registration] : self->objects)
                g_dbus_connection_unregister_object(self->connection.get(), registration);
            self->objects.clear();
            g_bus_unown_name(self->owner);
            g_dbus_connection_unregister_object(self->connection.get(), self->registration);
            g_main_loop_quit(self->loop.get());
            return G_SOURCE_REMOVE;
        },
        &impl);
    // Impl is destroyed after this body, so the thread that uses it has to end first.
    impl.thread.join();
}

bool FakeShortcutPortal::owns_name() {
    std::unique_lock lock(m_impl->mutex);
    // Returns as soon as the name is owned; a false result takes the full ten seconds, also when
    // the bus has already reported the name as not owned.
    return m_impl->changed.wait_for(lock, kDeadline, [this] { return m_impl->owned.value_or(false); });
}

void FakeShortcutPortal::set_answer(Answer answer) {
    std::lock_guard lock(m_impl->mutex);
    // Takes effect from the next BindShortcuts call. A request already held open by Never stays
    // open.
    m_impl->answer = answer;
}

void FakeShortcutPortal::leave_unbound(const std::string& id, bool listed) {
    std::lock_guard lock(m_impl->mutex);
    // The mark has no removal and holds for later calls too; repeating the id replaces its listed
    // flag.
    m_impl->unbound[id] = listed;
}

std::vector<std::string> FakeShortcutPortal::sessions() const {
    std::lock_guard lock(m_impl->mutex);
    // In order of creation, with closed sessions still included.
    return m_impl->sessions;
}

std::vector<FakeShortcutPortal::Binding> FakeShortcutPortal::bindings() const {
    std::lock_guard lock(m_impl->mutex);
    // A call is listed whatever its answer was, including one left open by Never.
    return m_impl->bindings;
}

std::vector<std::string> FakeShortcutPortal::closed_sessions() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->closed_sessions;
}

std::vector<std::string> FakeShortcutPortal::closed_requests() const {
    std::lock_guard lock(m_impl->mutex);
    // Only requests held open by Never can appear, because the others have no object on the bus to
    // close.
    return m_impl->closed_requests;
}

void FakeShortcutPortal::activate(const std::string& session, const std::string& id) {
    // The session and id are sent unchecked, so a test can also name a session that is closed or a
    // shortcut that was left unbound.
    m_impl->emit("Activated", session, id);
}

void FakeShortcutPortal::deactivate(const std::string& session, const std::string& id) {
    m_impl->emit("Deactivated", session, id);
}

} // namespace zs::testing
