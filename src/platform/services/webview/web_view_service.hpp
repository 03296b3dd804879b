#pragma once
// The web views the windows hold, by their window's label, and the command bridge every page reaches.
// Safe from any thread, except where a method says otherwise.

#include "platform/core/error.hpp"

#include "platform/services/window/window_service.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zs {

class CommandBridge;

// Where a web view sits in its window, in physical pixels.
struct WebViewGeometry {
    PhysicalPosition position; // from the top left of the window's client area (menu bar included)
    PhysicalSize size;
};

class WebViewService {
public:
    static constexpr std::string_view service_name = "web view";

    virtual ~WebViewService() = default;

    // Posts a request to remove every kind of website data of the window's web view; returns once posted.
    virtual Result<void> clear_all_browsing_data(std::string_view label) = 0;
    // Main thread: the labels of the web views that exist, in label order.
    virtual std::vector<std::string> web_view_labels() const = 0;
    // Main thread: none when there is no such web view.
    virtual std::optional<WebViewGeometry> web_view_geometry(std::string_view label) const = 0;
    // Opens the web view's inspector, or closes it when open, where developer tools are on; the platform's
    // default for them is kept, so with them off nothing changes.
    virtual Result<void> toggle_devtools(std::string_view label) = 0;
    // The bridge that judges and routes the pages' command calls. Installed once, on the main thread, when
    // the application is built and before any window exists.
    virtual void set_command_bridge(std::shared_ptr<CommandBridge> bridge) = 0;
};

} // namespace zs
