#pragma once
// What a plugin or built-in service gets when the application initialises it: the application, its
// settings, and the registry where it registers the commands the page calls it by. It lives for the call
// to init only: keep the handle, never the context. Main thread only.

#include "platform/app/app_handle.hpp"
#include "platform/ipc/command_registry.hpp"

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
};

} // namespace zs
