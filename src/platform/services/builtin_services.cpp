/*
 * Builds the ordered list of services an application starts with. One function makes a fresh set
 * of the built-in ones, and the other merges a caller's own services into it by name.
 */
#include "platform/services/builtin_services.hpp"

#include "platform/services/app/app_commands.hpp"
#include "platform/services/event/event_commands.hpp"
#include "platform/services/image/image_commands.hpp"
#include "platform/services/menu/menu_commands.hpp"
#include "platform/services/path/path_commands.hpp"
#include "platform/services/resources/resources_commands.hpp"
#include "platform/services/tray/tray_commands.hpp"
#include "platform/services/webview/webview_commands.hpp"
#include "platform/services/window/window_commands.hpp"

#include <algorithm>

namespace zs {

// Order matters to the entries: the image service's init looks up the resource table and fails
// without it, so resources stays ahead of image.
std::vector<std::unique_ptr<Plugin>> builtin_services() {
    std::vector<std::unique_ptr<Plugin>> services;
    services.push_back(std::make_unique<PathCommands>());
    services.push_back(std::make_unique<EventCommands>());
    services.push_back(std::make_unique<WindowCommands>());
    services.push_back(std::make_unique<WebViewCommands>());
    services.push_back(std::make_unique<AppCommands>());
    services.push_back(std::make_unique<ResourcesCommands>());
    services.push_back(std::make_unique<ImageCommands>());
    services.push_back(std::make_unique<MenuCommands>());
    services.push_back(std::make_unique<TrayCommands>());
    return services;
}

std::vector<std::unique_ptr<Plugin>> with_builtin_services(std::vector<std::unique_ptr<Plugin>> own) {
    std::vector<std::unique_ptr<Plugin>> services;
    for (auto& builtin : builtin_services()) {
        // One own service named "event" leaves eight of the nine built-ins.
        const bool replaced = std::ranges::any_of(
            own, [&](const std::unique_ptr<Plugin>& service) { return service->name() == builtin->name(); });
        if (!replaced)
            services.push_back(std::move(builtin));
    }
    // A replacement runs at its position in `own`, after the remaining built-ins, not in the slot
    // it freed.
    std::ranges::move(own, std::back_inserter(services));
    return services;
}

} // namespace zs
