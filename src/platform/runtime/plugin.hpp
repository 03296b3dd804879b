#pragma once
// A plugin of the application: registered with the builder, initialised in registration order when the
// application is built, and given its exit work during the orderly exit. The platform's built-in services
// are plugins of its own, initialised before the program's. Plugins run on the main thread.

#include "platform/core/error.hpp"
#include "platform/runtime/app_handle.hpp"
#include "platform/runtime/plugin_context.hpp"

#include <string_view>

namespace zs {

class Plugin {
public:
    virtual ~Plugin() = default;

    // The key under which the manifest holds its settings and the page calls its commands.
    virtual std::string_view name() const = 0;
    // Reads its settings and registers its page commands (see PluginContext). A failure ends start-up.
    virtual Result<void> init(const PluginContext& context) = 0;
    // Runs once during the orderly exit, before the process ends.
    virtual void on_exit(const AppHandle&) {}
};

} // namespace zs
