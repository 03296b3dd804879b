#pragma once
// Cheap, cloneable handles to the running application and to its windows. Neither keeps the application
// alive: the application owns its services, and a handle that outlives it does nothing (its operations fail
// or find nothing). A window handle holds only the label: every operation looks the window up when it runs,
// so a handle to a window that has gone is a harmless no-op. Both reach the platform through the
// application's services (services.hpp). Safe from any thread (see window_service.hpp and event_loop.hpp for
// where operations run).

#include "platform/app/app_info.hpp"
#include "platform/app/event_loop.hpp"
#include "platform/app/services.hpp"
#include "platform/services/autostart/autostart_service.hpp"
#include "platform/services/webview/web_view_service.hpp"
#include "platform/services/window/window_service.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zs {

class WindowHandle;

// What a handle's operations fail with once the application has gone.
Error application_ended();

class AppHandle {
public:
    explicit AppHandle(const std::shared_ptr<Services>& services) : m_services(services) {}

    // The service of this type (see services.hpp), or null when none is provided or the application has
    // gone.
    template <PlatformService T>
    std::shared_ptr<T> service() const {
        auto services = m_services.lock();
        return services ? services->find<T>() : nullptr;
    }
    // The registry itself, an empty one once the application has gone; plugins provide their services
    // through their context at init.
    Services& services() const;

    std::optional<WindowHandle> get_window(std::string_view label) const;
    Result<WindowHandle> create_window(const WindowConfig& config) const;

    // The application's own; only while it is there (the process ends with a message otherwise).
    const PathService& path() const { return info().paths; }
    const std::string& product_name() const { return info().product_name; }
    const std::string& version() const { return info().version; }
    std::optional<ImageView> default_window_icon() const { return info().default_window_icon; }
    Result<void> exit(int status) const {
        auto loop = service<EventLoop>();
        return loop ? loop->exit(status) : fail(application_ended());
    }
    // When exit() cannot be had: ends the process at once, the logger flushed.
    void end_process(int status) const;
    // The launch-at-login service the autostart plugin provides; without it, one whose every operation
    // fails.
    AutostartService& autostart() const {
        // Services are never removed: the registry keeps this one alive as long as the application.
        auto provided = service<AutostartService>();
        return provided ? *provided : unavailable_autostart();
    }

    bool is_main_thread() const {
        auto loop = service<EventLoop>();
        return loop && loop->is_main_thread();
    }
    // Fails once the application has gone.
    Result<void> post(std::function<void()> task) const {
        auto loop = service<EventLoop>();
        return loop ? loop->post(std::move(task)) : fail(application_ended());
    }
    // Dropped once the application has gone.
    void spawn(std::function<void()> task) const {
        if (auto loop = service<EventLoop>())
            loop->spawn(std::move(task));
    }
    void spawn_after(std::chrono::steady_clock::duration delay, std::function<void()> task) const {
        if (auto loop = service<EventLoop>())
            loop->spawn_after(delay, std::move(task));
    }

private:
    const AppInfo& info() const { return services().get<AppInfo>(); }

    std::weak_ptr<Services> m_services;
};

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
    Result<void> clear_all_browsing_data() const {
        auto web_views = m_app.service<WebViewService>();
        return web_views ? web_views->clear_all_browsing_data(m_label) : fail(application_ended());
    }

private:
    Result<void> op(WindowOp op) const {
        auto windows = m_app.service<WindowService>();
        return windows ? windows->window_op(m_label, op) : fail(application_ended());
    }

    AppHandle m_app;
    std::string m_label;
};

inline std::optional<WindowHandle> AppHandle::get_window(std::string_view label) const {
    auto windows = service<WindowService>();
    if (!windows || !windows->has_window(label))
        return std::nullopt;
    return WindowHandle(*this, std::string(label));
}

inline Result<WindowHandle> AppHandle::create_window(const WindowConfig& config) const {
    auto windows = service<WindowService>();
    if (!windows)
        return fail(application_ended());
    if (auto created = windows->create_window(config); !created)
        return fail(created.error());
    return WindowHandle(*this, config.label);
}

} // namespace zs
