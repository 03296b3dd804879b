/*
 * Opens message bus connections for tests and runs the default GLib main context until a condition
 * holds or time runs out. A failed connection throws, while a timeout is only a false result.
 */
#include "support/test_bus.hpp"

#include <stdexcept>

namespace zs::test {

namespace {

gboolean keep_ticking(void*) {
    return G_SOURCE_CONTINUE;
}

} // namespace

gtk::GObjectPtr<GDBusConnection> connect_to_bus(const std::string& address, const std::string& who) {
    gtk::GErrorPtr error;
    // Both branches yield a string that GCharPtr must free, hence the copy of address. If the
    // lookup fails, no connection is tried and error still holds the lookup's reason.
    gtk::GCharPtr bus(address.empty()
                          ? g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, error.out())
                          : g_strdup(address.c_str()));
    gtk::GObjectPtr<GDBusConnection> connection;
    if (bus)
        connection = gtk::GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
            bus.get(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, error.out()));
    if (!connection)
        throw std::runtime_error(who + ": " + (error ? error->message : "no bus"));
    return connection;
}

bool run_default_context_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // A tick wakes the blocking iteration so that the deadline is seen while nothing else happens.
    const guint tick = g_timeout_add(20, keep_ticking, nullptr);
    // The iteration blocks until a source is ready, so the limit may be passed by about one 20 ms
    // tick plus the running callbacks.
    while (!done() && std::chrono::steady_clock::now() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    g_source_remove(tick);
    // Asked once more, so a condition met in the last iteration still counts.
    return done();
}

} // namespace zs::test
