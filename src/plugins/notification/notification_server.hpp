#pragma once
// The desktop's notification server as the notification plugin uses it: the session bus's notification
// service on Linux, a fake in tests. notify and close block for at most a bounded time and are safe from
// any thread; the signals arrive on the main thread.

#include "platform/core/error.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zs::plugins {

enum class Urgency : std::uint8_t { Low = 0, Normal = 1, Critical = 2 };

// One notification as the server is asked to show it; every text already judged and bounded.
struct DesktopNotification {
    std::string app_name;
    std::string desktop_entry; // the desktop file's name without ".desktop"; empty for none
    std::string icon;          // an icon name of the desktop's theme; empty for none
    std::string image_path;    // an image file the plugin has checked; empty for none
    std::string summary;
    std::string body;
    // Pairs of action id and label, in order; "default" is a click on the notification itself.
    std::vector<std::pair<std::string, std::string>> actions;
    std::optional<Urgency> urgency;
    std::string sound_name; // empty for the server's choice
    bool silent = false;
    // The server's default when absent; zero never expires.
    std::optional<std::chrono::milliseconds> expire_timeout;
};

// Why the server says a notification closed.
enum class CloseReason { Expired, Dismissed, Closed, Undefined };

class NotificationServer {
public:
    // The server's id of a notification, and the action the user chose ("default" for the notification).
    using ActionHandler = std::function<void(std::uint32_t server_id, const std::string& action)>;
    using CloseHandler = std::function<void(std::uint32_t server_id, CloseReason reason)>;

    virtual ~NotificationServer() = default;

    // Shows it; the server's id of it, or why it could not be shown.
    virtual Result<std::uint32_t> notify(const DesktopNotification& notification) = 0;
    // Withdraws one the server showed; an id the server no longer knows is not a failure.
    virtual Result<void> close(std::uint32_t server_id) = 0;
    // Set once, before the first notify.
    virtual void set_handlers(ActionHandler on_action, CloseHandler on_closed) = 0;
};

struct DesktopServerOptions {
    std::string bus_address; // empty for the session bus
    // How long one call may wait for the server's answer.
    std::chrono::milliseconds call_timeout{3000};
};

// The desktop's notification server on the bus; connects on first use, so a program with no bus starts.
std::shared_ptr<NotificationServer> desktop_notification_server(DesktopServerOptions options = {});

} // namespace zs::plugins
