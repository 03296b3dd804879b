/*
 * Carries an application from construction to process end. The constructor hands the runtime a
 * command bridge when there is a manifest; the runtime's events then drive the rest. Ready creates
 * the windows and runs the setup hook, Exit lets the plugins finish, and the caller's handler sees
 * every event.
 */
#include "platform/application.hpp"

#include "platform/process.hpp"

namespace zs {

Application::Application(std::shared_ptr<Runtime> runtime, ApplicationSpec spec,
                         std::vector<std::unique_ptr<Plugin>> plugins, CommandHandler invoke_handler,
                         SetupHook setup)
    : m_runtime(std::move(runtime)), m_spec(std::move(spec)), m_plugins(std::move(plugins)),
      m_invoke_handler(std::move(invoke_handler)), m_setup(std::move(setup)) {
    // The bridge judges calls under the manifest's command authority; without a manifest nothing is served.
    if (m_spec.manifest)
        m_runtime->set_command_bridge(CommandBridge::create(handle(), m_spec.manifest, m_invoke_handler));
}

// Goes in list order and stops at the first failure; plugins initialised before it are not undone.
Result<void> Application::init_plugins() {
    // Static, so the reference handed to a plugin without settings stays valid after this call;
    // its value is JSON null.
    static const nlohmann::json no_settings;
    AppHandle app = handle();
    for (auto& plugin : m_plugins) {
        auto found = m_spec.plugin_settings.find(plugin->name());
        const nlohmann::json& settings = found == m_spec.plugin_settings.end() ? no_settings : found->second;
        if (auto initialised = plugin->init(app, settings); !initialised)
            return fail_message("plugin `" + std::string(plugin->name()) +
                                "` failed to initialise: " + initialised.error().message());
    }
    return {};
}

void Application::on_ready() {
    for (const WindowConfig& config : m_spec.windows)
        if (auto created = m_runtime->create_window(config); !created)
            fail_startup("Failed to setup app: " + created.error().message());
    // Runs after the window loop, so the hook can look up the configured windows.
    if (m_setup)
        if (auto done = m_setup(handle()); !done)
            fail_startup("Failed to setup app: error encountered during setup hook: " +
                         done.error().message());
}

void Application::on_exit() {
    AppHandle app = handle();
    for (auto& plugin : m_plugins)
        plugin->on_exit(app);
}

int Application::run_loop(RunEventHandler handler) {
    return m_runtime->run_loop([this, handler = std::move(handler)](RunEvent& event) {
        if (event.kind == RunEvent::Kind::Ready)
            on_ready();
        else if (event.kind == RunEvent::Kind::Exit)
            on_exit();
        // Comes last: on Ready the caller's handler finds the windows made and setup done, on Exit
        // the plugins already finished.
        if (handler)
            handler(handle(), event);
    });
}

void Application::run(RunEventHandler handler) {
    end_process(run_loop(std::move(handler)));
}

} // namespace zs
