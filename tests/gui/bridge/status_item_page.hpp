#pragma once
// A test's own runtime serving one loopback page, with a panel on a private session bus that watches for
// status items.

#include "app/lib/dispatch_command.hpp"
#include "bridge_app.hpp"
#include "loopback_server.hpp"
#include "tray_host.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

namespace zs::gui {

class StatusItemPage : public ::testing::Test {
protected:
    explicit StatusItemPage(HttpResponse (*page)()) : server{[page](const HttpRequest&) { return page(); }} {}

    void SetUp() override {
        // This process's session bus is the private one: the status items look it up when first built.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
        host.start_watcher();
        bridge_app = std::make_unique<BridgeApp>(::app::lib::dispatch_command);
    }

    PrivateBus bus;
    TrayHost host{bus.address()};
    LoopbackServer server;
    std::unique_ptr<BridgeApp> bridge_app;
};

} // namespace zs::gui
