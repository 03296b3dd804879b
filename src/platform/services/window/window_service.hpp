#pragma once
// The application's windows, by label. Every method is safe from any thread. Operations requested on the
// main thread take effect at once, except Close, which is always queued; requested elsewhere they are
// posted to the main thread (FIFO), which looks the window up by label again when it runs them. Attaching
// a window-event handler is always queued.

#include "platform/app/window.hpp"
#include "platform/core/error.hpp"

#include <string_view>

namespace zs {

class WindowService {
public:
    static constexpr std::string_view service_name = "window";

    virtual ~WindowService() = default;

    virtual bool has_window(std::string_view label) const = 0;
    virtual Result<void> create_window(const WindowConfig& config) = 0;
    virtual Result<void> window_op(std::string_view label, WindowOp op) = 0;
    virtual Result<void> on_window_event(std::string_view label, WindowEventHandler handler) = 0;
    virtual bool is_window_visible(std::string_view label) const = 0;
};

} // namespace zs
