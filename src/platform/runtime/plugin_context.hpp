#pragma once
// What a plugin or built-in service gets when the application initialises it: the application, its
// settings, the registry where it registers the commands the page calls it by, and the way to offer a
// platform service of its own. It lives for the call to init only: keep the handle, never the context.
// Main thread only.

#include "platform/runtime/app_handle.hpp"
#include "platform/runtime/command_registry.hpp"

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace zs {

struct PluginContext {
    const AppHandle& app;
    // The plugin's or service's name; its commands are "plugin:<name>|<command>".
    std::string_view name;
    // What the manifest's plugin settings hold under the name; null where they hold none (and for every
    // built-in service).
    const nlohmann::json& settings;
    // Open until the application is built; a command registered twice fails start-up.
    CommandRegistry& commands;

    // The key of one of its commands: key("set_size") is "plugin:<name>|set_size".
    std::string key(std::string_view command) const { return plugin_command_key(name, command); }

    // Offers a service to the application and everything after it (see services.hpp); one of a type that
    // is already provided fails.
    template <PlatformService T>
    Result<void> provide(std::type_identity_t<std::shared_ptr<T>> service) const {
        return app.services().provide<T>(std::move(service));
    }
};

} // namespace zs
