#pragma once
// A cheap, cloneable handle to one window of the application. It holds only the label and an application
// handle: every operation looks the window up when it runs, so a handle to a window that has gone, or of an
// application that has gone, is a harmless no-op. Safe from any thread (see window_service.hpp for where
// operations run).

#include "platform/runtime/app_handle.hpp"
#include "platform/services/window/window_service.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace zs {

class WindowHandle {
public:
    WindowHandle(AppHandle app, std::string label) : m_app(std::move(app)), m_label(std::move(label)) {}

    const std::string& label() const { return m_label; }

    Result<void> show() const { return op(WindowOp::Show); }
    Result<void> hide() const { return op(WindowOp::Hide); }
    Result<void> center() const { return op(WindowOp::Center); }
    Result<void> unminimize() const { return op(WindowOp::Unminimize); }
    Result<void> set_focus() const { return op(WindowOp::Focus); }
    Result<void> close() const { return op(WindowOp::Close); }
    bool is_visible() const {
        auto windows = m_app.service<WindowService>();
        return windows && windows->is_window_visible(m_label);
    }
    Result<void> on_window_event(WindowEventHandler handler) const {
        auto windows = m_app.service<WindowService>();
        return windows ? windows->on_window_event(m_label, std::move(handler)) : fail(application_ended());
    }

private:
    Result<void> op(WindowOp op) const {
        auto windows = m_app.service<WindowService>();
        return windows ? windows->window_op(m_label, op) : fail(application_ended());
    }

    AppHandle m_app;
    std::string m_label;
};

// The window `label`, or none when there is no such window.
inline std::optional<WindowHandle> get_window(const AppHandle& app, std::string_view label) {
    auto windows = app.service<WindowService>();
    if (!windows || !windows->has_window(label))
        return std::nullopt;
    return WindowHandle(app, std::string(label));
}

inline Result<WindowHandle> create_window(const AppHandle& app, const WindowConfig& config) {
    auto windows = app.service<WindowService>();
    if (!windows)
        return fail(application_ended());
    if (auto created = windows->create_window(config); !created)
        return fail(created.error());
    return WindowHandle(app, config.label);
}

} // namespace zs
