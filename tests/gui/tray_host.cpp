/*
 * Plays the desktop's side of the tray protocol over D-Bus. A watcher object exported on the
 * host's own connection appends incoming registrations to a list, and the readers turn an entry of
 * that list into calls on the item and its menu. The property, menu and click calls go through one
 * helper that turns the main context until the reply is in, so registrations and menu signals may
 * be recorded during any such read. The bus must be up before the host connects, and the watcher
 * must own its name before items can register.
 */
#include "tray_host.hpp"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <gio/gio.h>
#include <stdexcept>

namespace zs::gui {

namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kItem = "org.kde.StatusNotifierItem";

// GDBus checks incoming calls against this description before the handler runs, which is why the
// handler can unpack one string without looking at the signature. Both methods declare no result,
// and the properties are read-only, so no setter is needed.
constexpr const char* kWatcherXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)xml";

// Gives the line without its ending. End of input and an empty line both come back as an empty
// string, which the PrivateBus constructor takes as a failed start. A line over 1023 characters
// would arrive in pieces.
std::string read_line(FILE* from) {
    char buffer[1024];
    if (!std::fgets(buffer, sizeof buffer, from))
        return {};
    std::string line(buffer);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

// A missing key and a value that is not a string both give an empty string. The "&s" format only
// lends a pointer into the dictionary, so the text is copied before the caller releases it.
std::string lookup_string(GVariant* dict, const char* key) {
    const char* value = nullptr;
    return g_variant_lookup(dict, key, "&s", &value) ? std::string(value) : std::string();
}

} // namespace

PrivateBus::PrivateBus() {
    // With --fork the command started here ends once the daemon is running in the background, so
    // pclose returns while the bus lives on. The printed pid is then the only hold on the daemon.
    FILE* daemon = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
    if (!daemon)
        throw std::runtime_error("cannot start dbus-daemon");
    // The two reads must stay in this order: the address line comes first, then the pid.
    m_address = read_line(daemon);
    const std::string pid = read_line(daemon);
    ::pclose(daemon);
    if (m_address.empty() || pid.empty())
        throw std::runtime_error("dbus-daemon gave no address");
    m_pid = static_cast<pid_t>(std::stol(pid));
}

PrivateBus::~PrivateBus() {
    // The guard matters because kill gives zero and negative pids a wider meaning: -1, the field's
    // initial value, would signal every process the user may signal.
    if (m_pid > 0)
        ::kill(m_pid, SIGTERM);
}

TrayHost::TrayHost(const std::string& bus_address) {
    GError* error = nullptr;
    // A connection of its own, not GLib's shared session one, so items in the same process are
    // still reached over the bus as separate peers. The first flag does the client's part of the
    // authentication, the second says hello to the bus to get a unique name.
    m_connection = g_dbus_connection_new_for_address_sync(
        bus_address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!m_connection) {
        std::string message = error ? error->message : "";
        g_clear_error(&error);
        throw std::runtime_error("cannot connect to the test bus: " + message);
    }
}

// Both callbacks carry a bare pointer to this object, so the subscription and the exported watcher
// are taken down first. The connection closes last, since drop_watcher still needs it to release
// the name.
TrayHost::~TrayHost() {
    if (m_menu_subscription)
        g_dbus_connection_signal_unsubscribe(m_connection, m_menu_subscription);
    drop_watcher();
    g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
    g_object_unref(m_connection);
}

void TrayHost::start_watcher() {
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    // The handlers are lambdas without captures, as GDBus takes plain function pointers; the host
    // reaches them through the user data given at registration.
    static const GDBusInterfaceVTable vtable{
        [](GDBusConnection*, const char* sender, const char*, const char*, const char* method,
           GVariant* parameters, GDBusMethodInvocation* invocation, void* data) {
            auto* self = static_cast<TrayHost*>(data);
            const char* service = nullptr;
            g_variant_get(parameters, "(&s)", &service);
            if (std::string_view(method) == "RegisterStatusNotifierItem") {
                // An item names itself by its object path (taken with the caller's bus name) or by a bus
                // name.
                if (service[0] == '/')
                    self->m_registrations.push_back({sender, service});
                else
                    self->m_registrations.push_back({service, "/StatusNotifierItem"});
            }
            // Reached for RegisterStatusNotifierHost too, which is acknowledged but not recorded.
            // Without an answer the caller would wait until its call timed out.
            g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        [](GDBusConnection*, const char*, const char*, const char*, const char* property, GError**,
           void* data) -> GVariant* {
            auto* self = static_cast<TrayHost*>(data);
            const std::string_view name(property);
            if (name == "IsStatusNotifierHostRegistered")
                return g_variant_new_boolean(TRUE);
            if (name == "ProtocolVersion")
                return g_variant_new_int32(0);
            // The one property left is the list of items, each written as bus name and path with
            // nothing between them: ":1.5" and "/StatusNotifierItem" give
            // ":1.5/StatusNotifierItem".
            GVariantBuilder items;
            g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
            for (const auto& item : self->m_registrations)
                g_variant_builder_add(&items, "s", (item.service + item.path).c_str());
            return g_variant_builder_end(&items);
        },
        nullptr,
        {}};
    // The object is exported before the name is requested, because an item watching for the name
    // may register the moment it appears and must find the object there.
    m_registration = g_dbus_connection_register_object(m_connection, "/StatusNotifierWatcher",
                                                       node->interfaces[0], &vtable, this, nullptr, nullptr);
    // Blocking is fine here, as the bus daemon answers and not this process. The main context does
    // not turn meanwhile, so registrations arrive only once the caller pumps.
    GVariant* reply = g_dbus_connection_call_sync(
        m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", kWatcher, 4u /* do not queue */), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        -1, nullptr, nullptr);
    if (reply)
        g_variant_unref(reply);
    m_owns_name = true;
}

// Each part resets its own mark, so this may run twice, as when a test calls it before the
// destructor does, and start_watcher can follow it. The registrations recorded so far are kept.
void TrayHost::drop_watcher() {
    if (m_owns_name) {
        GVariant* reply =
            g_dbus_connection_call_sync(m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                        "org.freedesktop.DBus", "ReleaseName", g_variant_new("(s)", kWatcher),
                                        nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (reply)
            g_variant_unref(reply);
        m_owns_name = false;
    }
    if (m_registration) {
        g_dbus_connection_unregister_object(m_connection, m_registration);
        m_registration = 0;
    }
}

void TrayHost::pump_once() {
    // Never blocks: with nothing to dispatch it sleeps 5 ms instead, so pump_until gets back to
    // its condition and deadline even when no event comes.
    if (!g_main_context_iteration(nullptr, FALSE)) {
        struct timespec pause {
            0, 5'000'000
        };
        nanosleep(&pause, nullptr);
    }
}

void TrayHost::pump_for(std::chrono::milliseconds duration) {
    // The condition never holds, so this runs for the full duration, and the false result carries
    // no news.
    pump_until([] { return false; }, duration);
}

// Returns a reply the caller must unref, or null on failure, with the message in error_text when
// one was given. A floating `parameters` is consumed by the call.
GVariant* TrayHost::call_sync(const std::string& service, const std::string& path, const char* interface,
                              const char* method, GVariant* parameters, std::string* error_text) {
    // Asynchronous, with the context turning meanwhile: the item may live in this very process.
    GVariant* reply = nullptr;
    GError* error = nullptr;
    bool done = false;
    // Carries pointers to the locals above into the callback, which cannot capture them.
    struct Call {
        GVariant** reply;
        GError** error;
        bool* done;
    } call{&reply, &error, &done};
    g_dbus_connection_call(
        m_connection, service.c_str(), path.c_str(), interface, method, parameters, nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* source, GAsyncResult* result, void* data) {
            auto* c = static_cast<Call*>(data);
            *c->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, c->error);
            *c->done = true;
        },
        &call);
    // The 10 seconds exceed the call's own limit of 5000 ms, so the callback is expected to come,
    // with a reply or a timeout error, while the locals it writes to still exist.
    pump_until([&] { return done; }, std::chrono::seconds(10));
    if (error) {
        if (error_text)
            *error_text = error->message;
        g_clear_error(&error);
    }
    return reply;
}

GVariant* TrayHost::property(const RegisteredItem& item, const char* name) {
    GVariant* reply = call_sync(item.service, item.path, "org.freedesktop.DBus.Properties", "Get",
                                g_variant_new("(ss)", kItem, name), nullptr);
    if (!reply)
        return nullptr;
    GVariant* value = nullptr;
    // Get wraps its answer in a variant. Unpacking "v" yields a new reference to the inner value,
    // so it outlives the reply released next.
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
}

// No value means the call failed; an empty string means the property is empty or of another type.
// Object paths count as text because Menu is one.
std::optional<std::string> TrayHost::string_property(const RegisteredItem& item, const char* name) {
    GVariant* value = property(item, name);
    if (!value)
        return std::nullopt;
    std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
                               g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)
                           ? g_variant_get_string(value, nullptr)
                           : "";
    g_variant_unref(value);
    return text;
}

// Only for properties of type b, since the value is read without asking for its type.
std::optional<bool> TrayHost::bool_property(const RegisteredItem& item, const char* name) {
    GVariant* value = property(item, name);
    if (!value)
        return std::nullopt;
    const bool on = g_variant_get_boolean(value);
    g_variant_unref(value);
    return on;
}

std::vector<Pixmap> TrayHost::icon(const RegisteredItem& item) {
    std::vector<Pixmap> pixmaps;
    GVariant* value = property(item, "IconPixmap");
    if (!value)
        return pixmaps;
    GVariantIter iter;
    g_variant_iter_init(&iter, value);
    gint32 width = 0, height = 0;
    GVariant* bytes = nullptr;
    // Each round of "@ay" hands over a reference to the byte array, which has to be released
    // before the next one.
    while (g_variant_iter_next(&iter, "(ii@ay)", &width, &height, &bytes)) {
        gsize size = 0;
        const auto* data = static_cast<const unsigned char*>(g_variant_get_fixed_array(bytes, &size, 1));
        // The array pointer is borrowed from `bytes`, so the pixels are copied, in the order they
        // were sent, before the unref.
        pixmaps.push_back({width, height, {data, data + size}});
        g_variant_unref(bytes);
    }
    g_variant_unref(value);
    return pixmaps;
}

std::optional<std::string> TrayHost::tooltip_title(const RegisteredItem& item) {
    GVariant* value = property(item, "ToolTip");
    if (!value)
        return std::nullopt;
    const char* title = nullptr;
    // The tooltip has four fields: icon name, icon pixmaps, title and description. Null skips the
    // ones not wanted, and the title is borrowed from `value`, hence the copy before the unref.
    g_variant_get(value, "(&s@a(iiay)&s&s)", nullptr, nullptr, &title, nullptr);
    std::string text(title);
    g_variant_unref(value);
    return text;
}

namespace {

// The entries below one node of a GetLayout answer, at every depth.
std::vector<MenuEntry> entries_of(GVariant* layout) {
    std::vector<MenuEntry> entries;
    // A node is (id, properties, children), so index 2 holds the children, each boxed in a variant
    // of its own.
    GVariant* children = g_variant_get_child_value(layout, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(boxed);
        gint32 id = 0;
        GVariant* props = nullptr;
        g_variant_get(child, "(i@a{sv}@av)", &id, &props, nullptr);
        MenuEntry entry;
        entry.id = id;
        entry.type = lookup_string(props, "type");
        entry.label = lookup_string(props, "label");
        // A dbusmenu property left at its default may be absent from the answer. The starting
        // values stand in for it: no "enabled" reads as enabled, no "toggle-state" as -1.
        gboolean enabled = TRUE;
        if (g_variant_lookup(props, "enabled", "b", &enabled))
            entry.enabled = enabled;
        entry.toggle_type = lookup_string(props, "toggle-type");
        gint32 state = -1;
        if (g_variant_lookup(props, "toggle-state", "i", &state))
            entry.toggle_state = state;
        // The child has the same shape as the node passed in, so the same function reads its
        // submenu; a node without children ends the recursion.
        entry.children = entries_of(child);
        entries.push_back(entry);
        g_variant_unref(props);
        g_variant_unref(child);
        g_variant_unref(boxed);
    }
    g_variant_unref(children);
    return entries;
}

} // namespace

std::vector<MenuEntry> TrayHost::menu(const RegisteredItem& item) {
    auto path = string_property(item, "Menu");
    if (!path)
        return {};
    // Asks from the root, id 0, to any depth, -1, with an empty name list standing for all
    // properties. The reply is (revision, root node), and only the entries below the root are
    // returned.
    GVariant* reply = call_sync(item.service, *path, "com.canonical.dbusmenu", "GetLayout",
                                g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), nullptr);
    if (!reply)
        return {};
    GVariant* layout = g_variant_get_child_value(reply, 1);
    std::vector<MenuEntry> entries = entries_of(layout);
    g_variant_unref(layout);
    g_variant_unref(reply);
    return entries;
}

unsigned TrayHost::menu_revision(const RegisteredItem& item) {
    auto path = string_property(item, "Menu");
    if (!path)
        return 0;
    // Depth 0 leaves the children out, as only the revision in front of the layout is read.
    GVariant* reply = call_sync(item.service, *path, "com.canonical.dbusmenu", "GetLayout",
                                g_variant_new("(ii@as)", 0, 0, g_variant_new_strv(nullptr, 0)), nullptr);
    if (!reply)
        return 0;
    guint32 revision = 0;
    g_variant_get_child(reply, 0, "u", &revision);
    g_variant_unref(reply);
    return revision;
}

// Signals are delivered by the main context, so they show up in menu_signals() only after pumping.
// One subscription id is kept for the destructor, so call this once per host.
void TrayHost::watch_menu_signals(const RegisteredItem& item) {
    auto path = string_property(item, "Menu");
    if (!path)
        return;
    // The first null after the interface leaves the signal name open. All dbusmenu signals of this
    // path arrive, and those not formatted below are kept by bare name.
    m_menu_subscription = g_dbus_connection_signal_subscribe(
        m_connection, item.service.c_str(), "com.canonical.dbusmenu", nullptr, path->c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
           GVariant* parameters, gpointer data) {
            auto& signals = static_cast<TrayHost*>(data)->m_menu_signals;
            std::string text = name;
            if (text == "LayoutUpdated") {
                guint32 revision = 0;
                gint32 parent = 0;
                g_variant_get(parameters, "(ui)", &revision, &parent);
                text += " " + std::to_string(revision) + " " + std::to_string(parent);
            } else if (text == "ItemsPropertiesUpdated") {
                // Child 0 lists the changed properties for each entry; the removed ones, in child
                // 1, are not recorded.
                GVariant* updated = g_variant_get_child_value(parameters, 0);
                for (gsize i = 0; i < g_variant_n_children(updated); ++i) {
                    gint32 id = 0;
                    GVariant* props = nullptr;
                    g_variant_get_child(updated, i, "(i@a{sv})", &id, &props);
                    std::vector<std::string> names;
                    for (gsize j = 0; j < g_variant_n_children(props); ++j) {
                        const gchar* key = nullptr;
                        g_variant_get_child(props, j, "{&sv}", &key, nullptr);
                        names.emplace_back(key);
                    }
                    // The dictionary comes in the sender's order, so sorting makes the text
                    // comparable: entry 3 with "label" and "enabled" adds " 3:enabled,label".
                    std::sort(names.begin(), names.end());
                    text += " " + std::to_string(id) + ":";
                    for (std::size_t n = 0; n < names.size(); ++n)
                        text += (n ? "," : "") + names[n];
                    g_variant_unref(props);
                }
                g_variant_unref(updated);
            }
            signals.push_back(text);
        },
        this, nullptr);
}

std::optional<std::string> TrayHost::call(const RegisteredItem& item, const char* method, int x, int y) {
    std::string error;
    // Scroll takes a distance and an orientation where the other methods take a position, so y
    // goes unused for it.
    GVariant* parameters = std::string_view(method) == "Scroll" ? g_variant_new("(is)", x, "vertical")
                                                                : g_variant_new("(ii)", x, y);
    GVariant* reply = call_sync(item.service, item.path, kItem, method, parameters, &error);
    if (!reply)
        return error;
    g_variant_unref(reply);
    return std::nullopt;
}

std::optional<std::string> TrayHost::click_menu_entry(const RegisteredItem& item, int entry_id) {
    auto path = string_property(item, "Menu");
    if (!path)
        return "no menu";
    std::string error;
    // Event takes the entry id, the event name, a data variant and a timestamp; the two zeros are
    // fillers. A reply only acknowledges the event, so callers should pump before looking for its
    // effect.
    GVariant* reply =
        call_sync(item.service, *path, "com.canonical.dbusmenu", "Event",
                  g_variant_new("(isvu)", entry_id, "clicked", g_variant_new_int32(0), 0u), &error);
    if (!reply)
        return error;
    g_variant_unref(reply);
    return std::nullopt;
}

// Asks the bus daemon itself; -1 means the call failed, for instance because nobody owns the name.
// The wait turns the main context, so a loop over registrations() that calls this must walk a
// copy.
pid_t TrayHost::pid_of(const std::string& service) {
    GVariant* reply = call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                "GetConnectionUnixProcessID", g_variant_new("(s)", service.c_str()), nullptr);
    if (!reply)
        return -1;
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    return static_cast<pid_t>(pid);
}

} // namespace zs::gui
