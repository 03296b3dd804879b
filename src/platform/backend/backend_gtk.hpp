#pragma once
// The Linux backend: initialises GTK and makes the services of the GTK backend (event loop, application
// info, windows, web views, menus, status items) in a registry of their own. Main thread only.

#include "platform/runtime/backend.hpp"
#include "platform/runtime/services.hpp"
#include "platform/services/webview/web_view_service_gtk.hpp"
#include "platform/services/window/window_service_gtk.hpp"

#include <functional>
#include <memory>

namespace zs::gtk {

// What the gui tests change in the backend of a development build; the program's own backend has none.
struct BackendHooks {
    WindowAddressHook window_address;
    WebViewHooks web_views;
    // Called once every service exists; it keeps what it starts by providing that to `services`.
    std::function<void(Services& services, const std::shared_ptr<GtkWebViews>& web_views)> on_created;
};

// Fails without a display.
Result<std::shared_ptr<Services>> create_backend(const RuntimeOptions& options, BackendHooks hooks = {});

} // namespace zs::gtk
