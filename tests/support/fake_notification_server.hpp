#pragma once
// A desktop notification server of the tests' own: owns the notification service's name on a bus (the test
// bus of dbus-run-session, or a private one), records Notify and CloseNotification calls, and sends
// ActionInvoked and NotificationClosed when told. It serves on a thread of its own, so a client may block
// on it from the test's thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zs::testing {

class FakeNotificationServer {
public:
    struct Notified {
        std::string app_name;
        std::uint32_t replaces_id = 0;
        std::string icon;
        std::string summary;
        std::string body;
        std::vector<std::string> actions;         // id, label, id, label, ...
        std::map<std::string, std::string> hints; // each value as GVariant text ("byte 0x02", "'x'")
        std::int32_t expire_timeout = 0;
        std::uint32_t id = 0; // the id it answered
    };

    // On the bus at `address` (the session bus when empty). `answer` false: calls are taken and never
    // answered, as a server that hangs.
    explicit FakeNotificationServer(std::string address = {}, bool answer = true);
    ~FakeNotificationServer();
    FakeNotificationServer(const FakeNotificationServer&) = delete;
    FakeNotificationServer& operator=(const FakeNotificationServer&) = delete;

    // Whether it owns the name (waits for the bus's answer, up to a deadline).
    bool owns_name();

    std::vector<Notified> notified() const;
    std::vector<std::uint32_t> closed() const;
    // Waits (up to a deadline) until it has taken `count` Notify calls; false when the deadline passed.
    bool wait_for_notified(std::size_t count);

    // Signals as a server sends them when the user clicks or the notification goes.
    void invoke_action(std::uint32_t id, const std::string& action);
    void close(std::uint32_t id, std::uint32_t reason);

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace zs::testing
