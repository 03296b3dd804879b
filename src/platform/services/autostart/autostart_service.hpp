#pragma once
// Launch at login, as the autostart plugin provides it and the program's own commands share it. Safe from
// any thread.

#include "platform/core/error.hpp"
#include "platform/runtime/app_handle.hpp"

#include <string_view>

namespace zs {

class AutostartService {
public:
    static constexpr std::string_view service_name = "launch-at-login";

    virtual ~AutostartService() = default;
    virtual Result<bool> is_enabled() = 0;
    virtual Result<void> enable() = 0;
    virtual Result<void> disable() = 0;
};

// What the application offers while no plugin provides the service: every operation fails.
AutostartService& unavailable_autostart();

// The launch-at-login service the autostart plugin provides to `app`; without it, one whose every operation
// fails.
inline AutostartService& autostart(const AppHandle& app) {
    // Services are never removed: the registry keeps this one alive as long as the application.
    auto provided = app.service<AutostartService>();
    return provided ? *provided : unavailable_autostart();
}

} // namespace zs
