#pragma once
// Configures an application before it exists: its built-in services and plugins in registration order,
// the command handler and the setup hook. `build` creates the backend and initialises the services and
// plugins; nothing runs before that.

#include "platform/app/application.hpp"
#include "platform/core/error.hpp"
#include "platform/runtime/backend.hpp"
#include "platform/runtime/plugin.hpp"

#include <memory>
#include <vector>

namespace zs {

class Builder {
public:
    // A service of the test's own, initialised, with no settings, after the platform's built-in services
    // (which every build has; see builtin_services.hpp) and before the declared status item and the
    // plugins. It stands in for the built-in service of its name.
    Builder& service(std::unique_ptr<Plugin> service);
    Builder& plugin(std::unique_ptr<Plugin> plugin);
    Builder& invoke_handler(CommandHandler handler);
    Builder& setup(SetupHook hook);

    const std::vector<std::unique_ptr<Plugin>>& services() const { return m_services; }
    const std::vector<std::unique_ptr<Plugin>>& plugins() const { return m_plugins; }

    // Creates the backend with `backend`, initialises the built-in services, builds the declared status
    // item, then initialises the plugins in registration order with their settings, and closes the
    // registry of page commands. The first failure is returned (a command registered twice is one), and
    // nothing after it is done.
    Result<std::unique_ptr<Application>> build(ApplicationSpec spec, const BackendFactory& backend);

private:
    std::vector<std::unique_ptr<Plugin>> m_services;
    std::vector<std::unique_ptr<Plugin>> m_plugins;
    CommandHandler m_invoke_handler;
    SetupHook m_setup;
};

} // namespace zs
