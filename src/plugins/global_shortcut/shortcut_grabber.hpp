#pragma once
// Takes shortcuts from the whole desktop: while a shortcut is grabbed its key presses come to this program
// whichever window has the focus, and no other program sees them. Grabs on an X11 display on Linux, a
// fake in tests. Main thread only; the listener is called there.

#include "plugins/global_shortcut/accelerator.hpp"

#include <cstdint>
#include <functional>
#include <memory>

namespace zs::plugins {

enum class ShortcutState { Pressed, Released };

class ShortcutGrabber {
public:
    using Grab = std::uint64_t;
    using Listener = std::function<void(Grab, ShortcutState)>;

    virtual ~ShortcutGrabber() = default;
    // Called for each press and release of a grabbed shortcut; a key held down is pressed once.
    virtual void set_listener(Listener listener) = 0;
    // Grabs `accelerator`, or says why it cannot (held by another program, a key this keyboard lacks,
    // a desktop that grants no grabs).
    virtual Result<Grab> grab(const Accelerator& accelerator) = 0;
    // Gives a grab back; an unknown one is ignored.
    virtual void release(Grab grab) = 0;
};

// The grabber of the desktop this process shows its windows on.
std::shared_ptr<ShortcutGrabber> desktop_shortcut_grabber();

} // namespace zs::plugins
