#pragma once
// The application's windows, by label. Operations requested on the main thread take effect at once, except
// Close, which is always queued; requested elsewhere they are posted to the main thread (FIFO), which looks
// the window up by label again when it runs them. Attaching a window-event handler is always queued.
// Every method is safe from any thread, except the queries marked "main thread" (they read the native
// windows, which live there).

#include "platform/core/error.hpp"
#include "platform/core/geometry.hpp"
#include "platform/services/window/window.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zs {

struct MonitorInfo {
    std::string name; // the output's model or connector name; may be empty
    PhysicalPosition position;
    PhysicalSize size;
    // The part of the monitor that windows get: without panels and docks.
    PhysicalPosition work_area_position;
    PhysicalSize work_area_size;
    double scale_factor = 1;
};

enum class WindowTheme { Light, Dark };

// What a window is at the moment of asking.
struct WindowState {
    std::string title;
    // The inner area is the web view's; the outer one is the window with its frame.
    PhysicalPosition inner_position;
    PhysicalPosition outer_position;
    PhysicalSize inner_size;
    PhysicalSize outer_size;
    double scale_factor = 1;
    bool focused = false;
    bool maximized = false;
    bool minimized = false;
    bool visible = false;
    bool decorated = true;
    bool resizable = true;
    bool closable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool always_on_top = false;
    bool enabled = true;
    bool fullscreen = false;
    WindowTheme theme = WindowTheme::Light;
    std::optional<MonitorInfo> monitor; // the monitor it is on, if any
};

// Window properties to put back at once; each one present is applied, the others are left as they are.
struct WindowPlacement {
    std::optional<PhysicalPosition> outer_position;
    std::optional<PhysicalSize> inner_size;
    std::optional<bool> maximized;
    std::optional<bool> fullscreen;
    std::optional<bool> decorated;
    std::optional<bool> visible;
};

class WindowService {
public:
    static constexpr std::string_view service_name = "window";

    virtual ~WindowService() = default;

    virtual bool has_window(std::string_view label) const = 0;
    // Every live window's label, in label order.
    virtual std::vector<std::string> window_labels() const = 0;
    virtual Result<void> create_window(const WindowConfig& config) = 0;
    virtual Result<void> window_op(std::string_view label, WindowOp op) = 0;
    virtual Result<void> on_window_event(std::string_view label, WindowEventHandler handler) = 0;
    virtual bool is_window_visible(std::string_view label) const = 0;

    virtual Result<void> set_window_title(std::string_view label, std::string title) = 0;
    // Gives the window's inner area this size, held within the window's minimum and what the displays can
    // show; `applied` runs once on the main thread when the window has taken it (at once when it has it
    // already), or when the windowing system has not answered in a moment (it may refuse or clamp).
    virtual Result<void> set_window_size(std::string_view label, PhysicalSize size,
                                         std::function<void()> applied) = 0;

    // Applies the placement: the geometry before maximizing or going full screen, so that the window comes
    // back to it when restored. `applied` runs once on the main thread, as set_window_size's does.
    virtual Result<void> place_window(std::string_view label, WindowPlacement placement,
                                      std::function<void()> applied) = 0;

    // Main thread: none when there is no such window.
    virtual std::optional<WindowState> window_state(std::string_view label) const = 0;
    // Main thread: the monitors in the display's order, and which of them is the primary one.
    virtual std::vector<MonitorInfo> monitors() const = 0;
    virtual std::optional<MonitorInfo> primary_monitor() const = 0;
    // Main thread: the pointer's position on the screen, when the display has a pointer.
    virtual std::optional<PhysicalPosition> cursor_position() const = 0;
};

} // namespace zs
