/*
 * Translates between a window's live state and its saved form, and keeps a restored window within
 * reach on the monitors now present. capture() lays the selected kinds of live state over an
 * earlier save. placement_for() goes the other way: it adds the frame to the inner size, has
 * clamp_to_monitors() fit the whole window and takes the frame off again. A kind that is not
 * selected, or was never saved, stays unset in the placement. Edges are computed in 64 bits, so
 * adding a 32-bit size to a 32-bit position cannot overflow.
 */
#include "plugins/window_state/window_placement.hpp"

#include "plugins/window_state/window_state_plugin.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace zs::plugins::window_state {

namespace {

// The strip of a window that must stay on a monitor to be dragged back, in logical pixels: a title bar's
// height, and enough of its width to take hold of.
constexpr std::int64_t title_bar_height = 32;
constexpr std::int64_t title_bar_grip = 64;
// The largest inner width or height that bounded() lets through.
constexpr std::uint32_t max_side = 16384;

struct Area {
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    // The right and bottom edges are exclusive: left 0 and width 1920 give 1920, one past the last
    // column.
    std::int64_t right() const { return left + width; }
    std::int64_t bottom() const { return top + height; }
};

Area work_area(const MonitorInfo& monitor) {
    return {monitor.work_area_position.x, monitor.work_area_position.y, monitor.work_area_size.width,
            monitor.work_area_size.height};
}

// The ranges 0 to 100 and 60 to 200 share 40; ranges that only touch, or lie apart, give 0 rather
// than a negative length.
std::int64_t overlap(std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) {
    return std::max<std::int64_t>(0, std::min(a1, b1) - std::max(a0, b0));
}

// A scale below 1 counts as 1, so the strip is never smaller than its logical size. Fractions are
// cut off: 32 at 1.5 is 48.
std::int64_t scaled(std::int64_t logical, double scale) {
    return static_cast<std::int64_t>(static_cast<double>(logical) * std::max(1.0, scale));
}

// How much of the title bar's width `area` shows, when it holds the bar's whole height.
std::int64_t title_bar_shown(const Area& window, const Area& area, double scale) {
    // In an area from 0 to 1080 at scale 1, a window at top 1048 still counts, as its bar ends at
    // 1080; at 1049 the result is 0.
    const std::int64_t bar = scaled(title_bar_height, scale);
    if (window.top < area.top || window.top + bar > area.bottom())
        return 0;
    return overlap(window.left, window.right(), area.left, area.right());
}

double distance_squared(const Area& window, const Area& area) {
    // The gap on one axis: 0 where the ranges overlap or touch, otherwise the distance between the
    // nearer edges. Gaps of 30 and 40 give 2500; the root is not needed, since results are only
    // compared with each other.
    const auto gap = [](std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) {
        return static_cast<double>(std::max<std::int64_t>({0, b0 - a1, a0 - b1}));
    };
    const double dx = gap(window.left, window.right(), area.left, area.right());
    const double dy = gap(window.top, window.bottom(), area.top, area.bottom());
    return dx * dx + dy * dy;
}

PhysicalSize bounded(PhysicalSize size) {
    return {std::clamp<std::uint32_t>(size.width, 1, max_side),
            std::clamp<std::uint32_t>(size.height, 1, max_side)};
}

} // namespace

Geometry clamp_to_monitors(Geometry wanted, const std::vector<MonitorInfo>& monitors) {
    // With no monitor to fit to, position and size are returned unchanged.
    if (monitors.empty())
        return wanted;
    Area window{wanted.position.x, wanted.position.y, wanted.size.width, wanted.size.height};

    std::optional<std::size_t> showing;
    std::int64_t shown_most = 0;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const std::int64_t shown = title_bar_shown(window, work_area(monitors[i]), monitors[i].scale_factor);
        // A window narrower than the grip has to show its full width: at scale 2 the grip is 128,
        // so a window 100 wide needs 100. The lower limit of 1 below keeps a window of width 0
        // from counting as shown. On a tie the earlier monitor wins.
        const std::int64_t enough = std::min(window.width, scaled(title_bar_grip, monitors[i].scale_factor));
        if (shown >= std::max<std::int64_t>(1, enough) && shown > shown_most) {
            showing = i;
            shown_most = shown;
        }
    }
    std::size_t chosen = 0;
    if (showing) {
        chosen = *showing;
    } else {
        // No monitor shows enough of the title bar, so the nearest one is taken, measured from the
        // window's top edge alone. Equal distances keep the earlier monitor.
        const Area bar{window.left, window.top, window.width, 1};
        for (std::size_t i = 1; i < monitors.size(); ++i)
            if (distance_squared(bar, work_area(monitors[i])) <
                distance_squared(bar, work_area(monitors[chosen])))
                chosen = i;
    }

    const Area area = work_area(monitors[chosen]);
    // The size is cut to the work area even when the window keeps its place. The inner max keeps
    // the upper limit at 1 or more, because std::clamp is undefined when the limits cross.
    window.width = std::clamp<std::int64_t>(window.width, 1, std::max<std::int64_t>(1, area.width));
    window.height = std::clamp<std::int64_t>(window.height, 1, std::max<std::int64_t>(1, area.height));
    // A window that can be grabbed stays where it is, even partly off the monitor. Otherwise it
    // moves in, using the size just cut: 800 wide at left 3000, in an area from 0 to 1920, goes to
    // 1120.
    if (!showing) {
        window.left = std::clamp(window.left, area.left, std::max(area.left, area.right() - window.width));
        window.top = std::clamp(window.top, area.top, std::max(area.top, area.bottom() - window.height));
    }
    return {.position = {static_cast<std::int32_t>(window.left), static_cast<std::int32_t>(window.top)},
            .size = {static_cast<std::uint32_t>(window.width), static_cast<std::uint32_t>(window.height)}};
}

SavedWindow capture(const WindowState& state, std::uint32_t kinds, SavedWindow before) {
    SavedWindow saved = std::move(before);
    // While maximized or fullscreen, the window's geometry is not its own, so the position and
    // size from `before` are kept for its return to normal.
    const bool own_geometry = !state.maximized && !state.fullscreen;
    if ((kinds & WindowStatePlugin::Position) && own_geometry)
        saved.position = state.outer_position;
    if ((kinds & WindowStatePlugin::Size) && own_geometry)
        saved.size = state.inner_size;
    if (kinds & WindowStatePlugin::Maximized)
        saved.maximized = state.maximized;
    if (kinds & WindowStatePlugin::Visible)
        saved.visible = state.visible;
    if (kinds & WindowStatePlugin::Decorations)
        saved.decorated = state.decorated;
    if (kinds & WindowStatePlugin::Fullscreen)
        saved.fullscreen = state.fullscreen;
    return saved;
}

WindowPlacement placement_for(const SavedWindow& saved, std::uint32_t kinds, const WindowState& now,
                              const std::vector<MonitorInfo>& monitors) {
    WindowPlacement placement;
    // Gives the saved value only if its kind is selected; otherwise an empty optional, just as if
    // it had never been saved.
    const auto wanted = [kinds](std::uint32_t kind, const auto& value) {
        return (kinds & kind) ? value : std::nullopt;
    };
    const auto position = wanted(WindowStatePlugin::Position, saved.position);
    const auto size = wanted(WindowStatePlugin::Size, saved.size);
    if (position || size) {
        // The frame and menu bar come on top of the inner size: the whole window is what must fit.
        const PhysicalSize inner = bounded(size.value_or(now.inner_size));
        // Outer 816 and inner 800 give a frame of 16. The min makes this 0 when the outer size is
        // reported smaller, where unsigned subtraction would wrap.
        const std::uint32_t extra_width =
            now.outer_size.width - std::min(now.outer_size.width, now.inner_size.width);
        const std::uint32_t extra_height =
            now.outer_size.height - std::min(now.outer_size.height, now.inner_size.height);
        // Whichever of position and size is not being restored is filled in from the window as it
        // is now, because fitting needs both.
        const Geometry placed =
            clamp_to_monitors({.position = position.value_or(now.outer_position),
                               .size = {inner.width + extra_width, inner.height + extra_height}},
                              monitors);
        if (position)
            placement.outer_position = placed.position;
        // With a frame of 16 and a work area 1920 wide, a saved width of 3000 becomes 3016, is cut
        // to 1920 and ends as 1904. If the frame takes up everything, bounded() raises the 0 to 1.
        if (size)
            placement.inner_size = bounded({placed.size.width - std::min(placed.size.width, extra_width),
                                            placed.size.height - std::min(placed.size.height, extra_height)});
    }
    placement.maximized = wanted(WindowStatePlugin::Maximized, saved.maximized);
    placement.visible = wanted(WindowStatePlugin::Visible, saved.visible);
    placement.decorated = wanted(WindowStatePlugin::Decorations, saved.decorated);
    placement.fullscreen = wanted(WindowStatePlugin::Fullscreen, saved.fullscreen);
    return placement;
}

} // namespace zs::plugins::window_state
