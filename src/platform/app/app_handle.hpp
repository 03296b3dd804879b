#pragma once
// Cheap, cloneable handles to the running application and to its windows. A window handle holds only the
// label: every operation looks the window up when it runs, so a handle to a window that has gone is a
// harmless no-op. Both reach the platform through the application's services (services.hpp). Safe from
// any thread (see window_service.hpp and event_loop.hpp for where operations run).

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

class WindowHandle {
public:
    WindowHandle(std::shared_ptr<Services> services, std::string label)
        : m_services(std::move(services)), m_label(std::move(label)) {}

    const std::string& label() const { return m_label; }

    Result<void> show() const { return windows().window_op(m_label, WindowOp::Show); }
    Result<void> hide() const { return windows().window_op(m_label, WindowOp::Hide); }
    Result<void> center() const { return windows().window_op(m_label, WindowOp::Center); }
    Result<void> unminimize() const { return windows().window_op(m_label, WindowOp::Unminimize); }
    Result<void> set_focus() const { return windows().window_op(m_label, WindowOp::Focus); }
    Result<void> close() const { return windows().window_op(m_label, WindowOp::Close); }
    bool is_visible() const { return windows().is_window_visible(m_label); }
    Result<void> on_window_event(WindowEventHandler handler) const {
        return windows().on_window_event(m_label, std::move(handler));
    }
    Result<void> clear_all_browsing_data() const {
        return m_services->get<WebViewService>().clear_all_browsing_data(m_label);
    }

private:
    WindowService& windows() const { return m_services->get<WindowService>(); }

    std::shared_ptr<Services> m_services;
    std::string m_label;
};

class AppHandle {
public:
    explicit AppHandle(std::shared_ptr<Services> services) : m_services(std::move(services)) {}

    // The service of this type (see services.hpp), or null when none is provided.
    template <PlatformService T>
    std::shared_ptr<T> service() const {
        return m_services->find<T>();
    }
    // The registry itself; plugins provide their services through their context at init.
    Services& services() const { return *m_services; }

    std::optional<WindowHandle> get_window(std::string_view label) const {
        if (!m_services->get<WindowService>().has_window(label))
            return std::nullopt;
        return WindowHandle(m_services, std::string(label));
    }
    Result<WindowHandle> create_window(const WindowConfig& config) const {
        if (auto created = m_services->get<WindowService>().create_window(config); !created)
            return fail(created.error());
        return WindowHandle(m_services, config.label);
    }

    const PathService& path() const { return info().paths; }
    const std::string& product_name() const { return info().product_name; }
    const std::string& version() const { return info().version; }
    std::optional<ImageView> default_window_icon() const { return info().default_window_icon; }
    Result<void> exit(int status) const { return loop().exit(status); }
    // When exit() cannot be had: ends the process at once, the logger flushed.
    void end_process(int status) const { loop().end_process(status); }
    // The launch-at-login service the autostart plugin provides; without it, one whose every operation
    // fails.
    AutostartService& autostart() const {
        // Services are never removed: the registry keeps this one alive as long as the handle.
        auto provided = m_services->find<AutostartService>();
        return provided ? *provided : unavailable_autostart();
    }

    bool is_main_thread() const { return loop().is_main_thread(); }
    Result<void> post(std::function<void()> task) const { return loop().post(std::move(task)); }
    void spawn(std::function<void()> task) const { loop().spawn(std::move(task)); }
    void spawn_after(std::chrono::steady_clock::duration delay, std::function<void()> task) const {
        loop().spawn_after(delay, std::move(task));
    }

private:
    EventLoop& loop() const { return m_services->get<EventLoop>(); }
    const AppInfo& info() const { return m_services->get<AppInfo>(); }

    std::shared_ptr<Services> m_services;
};

} // namespace zs
