#pragma once
// Takes shortcuts from the whole desktop: while a shortcut is grabbed its key presses come to this program
// whichever window has the focus, and no other program sees them. Grabs keys on an X11 display, asks the
// desktop portal elsewhere (Wayland), a fake in tests. Main thread only; the listener and every answer are
// called there.

#include "plugins/global_shortcut/global_shortcut_text.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zs::plugins {

enum class ShortcutState { Pressed, Released };

// Why shortcuts were not grabbed: the one refused (its index in the request), or none when the refusal is
// of all of them (a desktop that grants no shortcuts, a user who dismissed the request).
struct GrabRefusal {
    std::optional<std::size_t> shortcut;
    std::string reason;
};

class ShortcutGrabber {
public:
    using Grab = std::uint64_t;
    using Listener = std::function<void(Grab, ShortcutState)>;
    using Grabbed = std::function<void(std::expected<std::vector<Grab>, GrabRefusal>)>;

    virtual ~ShortcutGrabber() = default;
    // Called for each press and release of a grabbed shortcut; a key held down is pressed once.
    virtual void set_listener(Listener listener) = 0;
    // Grabs every one of `accelerators` or none, and tells `done` once: the grabs in their order, or why
    // not (held by another program, a key this keyboard lacks, a desktop that grants none, a user who
    // declined). `done` may run before grab returns (X11), or once the desktop has asked the user (the
    // portal, within a bounded time).
    virtual void grab(std::vector<Accelerator> accelerators, Grabbed done) = 0;
    // Gives grabs back; unknown ones are ignored.
    virtual void release(const std::vector<Grab>& grabs) = 0;
};

// The grabber of the desktop this process shows its windows on, chosen at the first grab: key grabs on an
// X11 display, otherwise the desktop portal's global shortcuts where the portal offers them, else a
// refusal that says so.
std::shared_ptr<ShortcutGrabber> desktop_shortcut_grabber();

// Grabs on the X11 display GDK opened; refuses every grab on any other display.
std::shared_ptr<ShortcutGrabber> x11_shortcut_grabber();

struct PortalShortcutOptions {
    std::string bus_address; // empty for the session bus
    // How long one call may wait for the portal's answer (the first may start the portal).
    std::chrono::milliseconds call_timeout{25'000};
    // How long a binding may wait for the user to confirm it in the portal's dialog.
    std::chrono::milliseconds confirm_timeout{std::chrono::minutes(2)};
};

// Binds shortcuts through the desktop portal's global shortcuts on the bus; connects at the first grab.
std::shared_ptr<ShortcutGrabber> portal_shortcut_grabber(PortalShortcutOptions options = {});

} // namespace zs::plugins
