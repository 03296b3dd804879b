#pragma once
// The web views the windows hold, by their window's label, and the command bridge every page reaches.
// Safe from any thread, except where a method says otherwise.

#include "platform/core/error.hpp"

#include <memory>
#include <string_view>

namespace zs {

class CommandBridge;

class WebViewService {
public:
    static constexpr std::string_view service_name = "web view";

    virtual ~WebViewService() = default;

    // Posts a request to remove every kind of website data of the window's web view; returns once posted.
    virtual Result<void> clear_all_browsing_data(std::string_view label) = 0;
    // The bridge that judges and routes the pages' command calls. Installed once, on the main thread, when
    // the application is built and before any window exists.
    virtual void set_command_bridge(std::shared_ptr<CommandBridge> bridge) = 0;
};

} // namespace zs
