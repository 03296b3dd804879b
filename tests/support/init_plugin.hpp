#pragma once
// Initialises one plugin as the application does, for tests that drive a plugin by itself.

#include "platform/runtime/plugin.hpp"

#include <nlohmann/json.hpp>

namespace zs::testing {

// With `settings`, registering its commands in `commands`, or in a registry of its own that is dropped.
inline Result<void> init_plugin(Plugin& plugin, const AppHandle& app,
                                const nlohmann::json& settings = nullptr,
                                CommandRegistry* commands = nullptr) {
    CommandRegistry own;
    return plugin.init(PluginContext{
        .app = app, .name = plugin.name(), .settings = settings, .commands = commands ? *commands : own});
}
// A plugin made for the one call.
inline Result<void> init_plugin(Plugin&& plugin, const AppHandle& app,
                                const nlohmann::json& settings = nullptr) {
    return init_plugin(plugin, app, settings);
}

} // namespace zs::testing
