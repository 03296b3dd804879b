#pragma once
// The running application: the one owner of the backend's services, the built-in services, the plugins, the
// registry of their page commands, the command bridge and what the manifest declared, and dispatches run
// events. Handles to it (AppHandle) do not keep it alive, so letting it go frees all of it. The framework's
// own handling of a run event comes before the program's handler: on Ready it creates the declared windows,
// then calls the setup hook; on Exit it runs the plugins' exit work, then the services'. All of it runs on
// the main thread.

#include "platform/bridge/bridge.hpp"
#include "platform/ipc/invoke.hpp"
#include "platform/runtime/app_handle.hpp"
#include "platform/runtime/backend.hpp"
#include "platform/runtime/command_registry.hpp"
#include "platform/runtime/plugin.hpp"
#include "platform/services/tray/status_item.hpp"
#include "platform/services/window/window.hpp"

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace zs {

using SetupHook = std::function<Result<void>(const AppHandle&)>;
using RunEventHandler = std::function<void(const AppHandle&, const RunEvent&)>;

struct AppManifest;

// What building the application takes from the manifest (see application_spec).
struct ApplicationSpec {
    // The manifest itself, which the application keeps for the life of the process (none in tests that
    // describe an application directly).
    std::shared_ptr<const AppManifest> manifest;
    RuntimeOptions runtime;
    std::vector<WindowConfig> windows;      // created, in order, when the event loop is ready
    std::optional<TrayOptions> status_item; // the declared one, built before the plugins are initialised
    std::map<std::string, nlohmann::json, std::less<>> plugin_settings;
};

// The application described by a manifest: its identity, the windows it declares for creation at start,
// and its plugin settings.
ApplicationSpec application_spec(AppManifest manifest);
// What the command bridge takes from `manifest`; they keep the manifest alive.
BridgeRules bridge_rules(const std::shared_ptr<const AppManifest>& manifest);

class Application {
public:
    // The plugins join when the builder initialises them, after the services and the declared status item.
    Application(std::shared_ptr<Services> backend, ApplicationSpec spec,
                std::vector<std::unique_ptr<Plugin>> services, CommandHandler invoke_handler,
                SetupHook setup);
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    AppHandle handle() const { return AppHandle(m_backend); }
    const AppManifest* manifest() const { return m_spec.manifest.get(); }
    const CommandHandler& invoke_handler() const { return m_invoke_handler; }
    // The page commands of the built-in services and plugins; closed once the application is built.
    const CommandRegistry& commands() const { return *m_commands; }

    // Runs the event loop until an exit has been carried out, then ends the process with its status.
    [[noreturn]] void run(RunEventHandler handler);
    // The same, but returns the status instead of ending the process.
    int run_loop(RunEventHandler handler);

private:
    friend class Builder;
    Result<void> init_services();
    // Takes the plugins over and initialises them in order.
    Result<void> init_plugins(std::vector<std::unique_ptr<Plugin>> plugins);
    Result<void> init(Plugin& plugin, std::string_view kind, const nlohmann::json& settings);
    // Once built: the web views reach the bridge, which this application owns, through a weak hand-off.
    void install_bridge();
    void on_ready();
    void on_exit();
    void tell_pages_exit_requested(int status);

    std::shared_ptr<Services> m_backend;
    ApplicationSpec m_spec;
    std::vector<std::unique_ptr<Plugin>> m_services;
    std::vector<std::unique_ptr<Plugin>> m_plugins;
    std::shared_ptr<CommandRegistry> m_commands = std::make_shared<CommandRegistry>();
    std::shared_ptr<CommandBridge> m_bridge;
    CommandHandler m_invoke_handler;
    SetupHook m_setup;
};

} // namespace zs
