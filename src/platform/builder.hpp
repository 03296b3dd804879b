#pragma once
// Configures an application before it exists: its plugins in registration order, the command handler and
// the setup hook. `build` creates the backend and initialises the plugins; nothing runs before that.

#include "platform/application.hpp"
#include "platform/backend.hpp"
#include "platform/error.hpp"
#include "platform/plugin.hpp"

#include <memory>
#include <vector>

namespace zs {

class Builder {
public:
    Builder& plugin(std::unique_ptr<Plugin> plugin);
    Builder& invoke_handler(CommandHandler handler);
    Builder& setup(SetupHook hook);

    const std::vector<std::unique_ptr<Plugin>>& plugins() const { return m_plugins; }

    // Creates the backend with `backend`, builds the declared status item, then initialises the plugins in
    // registration order with their settings. The first failure is returned, and nothing after it is done.
    Result<std::unique_ptr<Application>> build(ApplicationSpec spec, const BackendFactory& backend);

private:
    std::vector<std::unique_ptr<Plugin>> m_plugins;
    CommandHandler m_invoke_handler;
    SetupHook m_setup;
};

} // namespace zs
