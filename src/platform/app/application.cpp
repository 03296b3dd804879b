/*
 * Drives the application through its life: initialising services and plugins, connecting the web
 * views to the command bridge, and answering run events until the loop ends. Services and plugins
 * share one init path and one command registry, so a command registered twice is noticed wherever
 * it comes from. In the loop, the framework's own work for an event is done first and the
 * program's handler is called after it.
 */
#include "platform/app/application.hpp"

#include "platform/core/process.hpp"
#include "platform/services/app/app_commands.hpp"
#include "platform/services/event/event_service.hpp"
#include "platform/services/webview/web_view_service.hpp"
#include "platform/services/window/window_service.hpp"

namespace zs {

Application::Application(std::shared_ptr<Services> backend, ApplicationSpec spec,
                         std::vector<std::unique_ptr<Plugin>> services, CommandHandler invoke_handler,
                         SetupHook setup)
    : m_backend(std::move(backend)), m_spec(std::move(spec)), m_services(std::move(services)),
      m_invoke_handler(std::move(invoke_handler)), m_setup(std::move(setup)) {}

void Application::install_bridge() {
    // The bridge judges calls under the manifest's command authority; without a manifest nothing is served.
    if (!m_spec.manifest)
        return;
    // The registry is passed as the shared pointer itself, so the bridge looks commands up in the
    // same registry the plugins filled.
    m_bridge = CommandBridge::create(handle(), bridge_rules(m_spec.manifest), m_invoke_handler, m_commands);
    m_backend->get<WebViewService>().set_command_bridge(m_bridge);
}

// Runs one plugin's init; `kind` only words the error, as in "plugin `x` failed to initialise:
// ...".
Result<void> Application::init(Plugin& plugin, std::string_view kind, const nlohmann::json& settings) {
    AppHandle app = handle();
    Result<void> initialised = plugin.init(
        PluginContext{.app = app, .name = plugin.name(), .settings = settings, .commands = *m_commands});
    // A registration that failed fails start-up, whether or not the plugin passed its result on.
    if (initialised && m_commands->failure())
        initialised = fail(*m_commands->failure());
    if (!initialised)
        return fail_message(std::string(kind) + " `" + std::string(plugin.name()) +
                            "` failed to initialise: " + initialised.error().message());
    return {};
}

Result<void> Application::init_services() {
    // A default-constructed JSON value is null, which is what a service receives as its settings.
    static const nlohmann::json no_settings;
    for (auto& service : m_services)
        if (auto initialised = init(*service, "service", no_settings); !initialised)
            return initialised;
    return {};
}

Result<void> Application::init_plugins(std::vector<std::unique_ptr<Plugin>> plugins) {
    static const nlohmann::json no_settings;
    // Owned by the application before the first init, so those already initialised stay with it
    // when a later one fails.
    m_plugins = std::move(plugins);
    for (auto& plugin : m_plugins) {
        // Settings are matched by plugin name; a plugin without an entry is still initialised,
        // with null settings.
        auto found = m_spec.plugin_settings.find(plugin->name());
        const nlohmann::json& settings = found == m_spec.plugin_settings.end() ? no_settings : found->second;
        if (auto initialised = init(*plugin, "plugin", settings); !initialised)
            return initialised;
    }
    return {};
}

void Application::on_ready() {
    for (const WindowConfig& config : m_spec.windows)
        if (auto created = m_backend->get<WindowService>().create_window(config); !created)
            fail_startup("Failed to setup app: " + created.error().message());
    // Called after the declared windows have been created, so the hook can look them up by label.
    if (m_setup)
        if (auto done = m_setup(handle()); !done)
            fail_startup("Failed to setup app: error encountered during setup hook: " +
                         done.error().message());
}

// Both loops go in registration order; only the two groups are ordered by dependency.
void Application::on_exit() {
    AppHandle app = handle();
    for (auto& plugin : m_plugins)
        plugin->on_exit(app);
    // The services last: a plugin's exit work may still use them.
    for (auto& service : m_services)
        service->on_exit(app);
}

void Application::tell_pages_exit_requested(int status) {
    // On its way to the pages' listeners; the exit does not wait for them.
    if (auto events = m_backend->find<EventService>())
        (void)events->emit_to({EventTarget::Kind::App, {}}, exit_requested_event, {{"code", status}});
}

// The callback refers to this object, which therefore has to outlive the loop. The result is the
// exit status the event loop reports.
int Application::run_loop(RunEventHandler handler) {
    return m_backend->get<EventLoop>().run_loop([this, handler = std::move(handler)](RunEvent& event) {
        if (event.kind == RunEvent::Kind::Ready)
            on_ready();
        else if (event.kind == RunEvent::Kind::ExitRequested)
            tell_pages_exit_requested(event.exit_code);
        else if (event.kind == RunEvent::Kind::Exit)
            on_exit();
        // An empty std::function would throw when called, so a program without a handler is
        // allowed for here. The handler takes the event as const and cannot alter it.
        if (handler)
            handler(handle(), event);
    });
}

void Application::run(RunEventHandler handler) {
    // Reached once the loop has returned, so the exit work done for the Exit event comes before
    // the process ends.
    end_process(run_loop(std::move(handler)));
}

} // namespace zs
