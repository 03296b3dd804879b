#pragma once
// What saving records of a window, and where restoring puts it: a saved place that no monitor shows any
// more must not leave the window out of reach.

#include "plugins/window_state/window_state_file.hpp"

#include <cstdint>
#include <vector>

namespace zs::plugins::window_state {

struct Geometry {
    PhysicalPosition position; // outer
    PhysicalSize size;         // outer
    bool operator==(const Geometry&) const = default;
};

// `wanted`, moved and shrunk as little as it takes to be reachable on `monitors`: the size at most the work
// area of the monitor that shows the most of the window's title bar (its top strip), and, where no monitor's
// work area shows enough of that strip, the window moved into the work area of the monitor nearest to it.
// With no monitor at all, `wanted` as it is.
Geometry clamp_to_monitors(Geometry wanted, const std::vector<MonitorInfo>& monitors);

// `before` with the kinds (WindowStatePlugin::StateFlag bits) of `state` recorded over it. The position and
// size of a maximized or full-screen window are the screen's, not its own: those of `before` stay.
SavedWindow capture(const WindowState& state, std::uint32_t kinds, SavedWindow before);

// What restoring the kinds of `saved` asks of a window that is `now` on `monitors`, clamped with the frame
// and menu bar it has now; a kind not named or not saved is left alone.
WindowPlacement placement_for(const SavedWindow& saved, std::uint32_t kinds, const WindowState& now,
                              const std::vector<MonitorInfo>& monitors);

} // namespace zs::plugins::window_state
