#pragma once
// A cheap, cloneable handle to the running application. It does not keep the application alive: the
// application owns its services, and a handle that outlives it does nothing (its operations fail or find
// nothing). It reaches the platform through the application's services (services.hpp); what a service
// offers is reached through the service (window_handle.hpp for windows, autostart_service.hpp for launch at
// login). Safe from any thread (see event_loop.hpp for where operations run).

#include "platform/runtime/app_info.hpp"
#include "platform/runtime/event_loop.hpp"
#include "platform/runtime/services.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zs {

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

} // namespace zs
