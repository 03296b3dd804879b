#pragma once
// "notification": the hosted page's desktop notifications, shown by the desktop's notification server, with
// channels (named defaults), action types (buttons), events for clicks and closings, and the per-origin
// permission the web views' own notification prompt asks for. See docs/page-api.md.

#include "platform/runtime/plugin.hpp"
#include "plugins/notification/notification_server.hpp"

#include <chrono>
#include <functional>
#include <memory>

namespace zs::plugins {

class NotificationPlugin final : public Plugin {
public:
    struct Options {
        // Runs on the main thread when the user clicks a notification itself (not one of its buttons).
        std::function<void(const AppHandle&)> on_click;
        // The desktop's server when null.
        std::shared_ptr<NotificationServer> server;
        // For the rate limit; the steady clock when empty.
        std::function<std::chrono::steady_clock::time_point()> clock;
    };

    explicit NotificationPlugin(Options options);
    ~NotificationPlugin() override;

    std::string_view name() const override { return "notification"; }
    Result<void> init(const PluginContext& context) override;

    struct State;

private:
    Options m_options;
    std::shared_ptr<State> m_state;
};

// The event names the plugin emits (to the pages that registered a listener for them).
inline constexpr std::string_view notification_action_event = "zs:notification:action";
inline constexpr std::string_view notification_closed_event = "zs:notification:closed";
// At most this many notifications per page (web view) in any rolling window of notification_rate_window.
inline constexpr std::size_t notification_rate_max = 10;
inline constexpr std::chrono::seconds notification_rate_window{10};
// The notifications tracked as shown; past it the oldest is forgotten (not withdrawn).
inline constexpr std::size_t max_tracked_notifications = 256;

} // namespace zs::plugins
