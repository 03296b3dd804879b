#include "platform/services/builtin_services.hpp"

#include "platform/services/path/path_commands.hpp"

#include <algorithm>

namespace zs {

std::vector<std::unique_ptr<Plugin>> builtin_services() {
    std::vector<std::unique_ptr<Plugin>> services;
    services.push_back(std::make_unique<PathCommands>());
    return services;
}

std::vector<std::unique_ptr<Plugin>> with_builtin_services(std::vector<std::unique_ptr<Plugin>> own) {
    std::vector<std::unique_ptr<Plugin>> services;
    for (auto& builtin : builtin_services()) {
        const bool replaced = std::ranges::any_of(
            own, [&](const std::unique_ptr<Plugin>& service) { return service->name() == builtin->name(); });
        if (!replaced)
            services.push_back(std::move(builtin));
    }
    std::ranges::move(own, std::back_inserter(services));
    return services;
}

} // namespace zs
