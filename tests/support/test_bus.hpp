#pragma once
// What tests that speak D-Bus share: a connection of their own to a bus, and running the default main
// context until something arrives.

#include "platform/glib/gobject_ptr.hpp"

#include <chrono>
#include <functional>
#include <gio/gio.h>
#include <string>

namespace zs::test {

// A private connection to the bus at `address`, or to the session bus when it is empty; throws saying
// what failed (`who` names the caller in the message).
gtk::GObjectPtr<GDBusConnection> connect_to_bus(const std::string& address, const std::string& who);

// Dispatches the default main context until `done` answers true or `limit` passes; returns `done()`.
bool run_default_context_until(const std::function<bool()>& done,
                               std::chrono::milliseconds limit = std::chrono::seconds(20));

} // namespace zs::test
