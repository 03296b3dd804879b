/*
 * Runs an application with a real GTK and WebKit backend inside a test, so that pages can call
 * commands through the bridge. The constructor sets the environment, builds the manifest and the
 * backend, initialises services and then plugins, and connects the bridge to the web views. After
 * that a test opens a window, runs script in its view and gets the result as a string. All waiting
 * goes through run_until, which turns the GLib main loop until a condition holds or time runs out.
 */
#include "bridge_app.hpp"

#include "app/manifest/build_app_manifest.hpp"
#include "platform/app/application.hpp"
#include "platform/app/manifest.hpp"
#include "platform/services/builtin_services.hpp"
#include "platform/services/window/window_handle.hpp"

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

namespace zs::gui {

namespace {

// Shared by run and the callback `evaluated`, each with its own reference, so that a script
// finishing after run has timed out still writes to live memory.
struct Evaluation {
    bool done = false;
    std::string result;
};

// `data` is the heap-allocated shared_ptr made in run. Taking it into a unique_ptr first frees it
// on both the error and the success path.
void evaluated(GObject* source, GAsyncResult* result, void* data) {
    auto held = std::unique_ptr<std::shared_ptr<Evaluation>>(static_cast<std::shared_ptr<Evaluation>*>(data));
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    Evaluation& evaluation = **held;
    // On failure there is no value to convert or release, only the error to free. A script that
    // throws ends up here.
    if (error) {
        evaluation.result = std::string("exception: ") + error->message;
        g_error_free(error);
    } else {
        char* text = jsc_value_to_string(value);
        evaluation.result = text ? text : "";
        g_free(text);
        g_object_unref(value);
    }
    // Set last, since run reads the result as soon as it sees this.
    evaluation.done = true;
}

// A plugin's settings as the application gives them: the manifest's, or null.
const nlohmann::json& settings_of(const AppManifest& manifest, std::string_view plugin) {
    // Static because the function returns a reference, which must stay valid after it returns.
    static const nlohmann::json none;
    const nlohmann::json* settings = manifest.plugin_settings(plugin);
    return settings ? *settings : none;
}

} // namespace

// Builds everything or throws, with a message that names the service or plugin that failed.
// Callers thus never hold an application that is only partly set up.
BridgeApp::BridgeApp(CommandHandler handler, std::vector<std::unique_ptr<Plugin>> plugins,
                     gtk::WebViewHooks web_view_hooks, const std::function<void(AppManifest&)>& adjust)
    : m_plugins(std::move(plugins)) {
    ::setenv("HOME", m_home.path().c_str(), 1);
    // These variables take precedence over HOME. Left set, they would send data, cache and
    // settings to the directories of whoever runs the test. This has to happen before the backend
    // starts and looks them up.
    for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME"})
        ::unsetenv(name);
    ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    AppManifest built =
        app::manifest::build_app_manifest({}, app::manifest::Capabilities::ProductionAndDevelopment);
    // The last chance to change the manifest: from the next step on it is shared as const.
    if (adjust)
        adjust(built);
    m_manifest = std::make_shared<const AppManifest>(std::move(built));
    const auto& manifest = m_manifest;
    RuntimeOptions options{.identifier = manifest->identifier(),
                           .product_name = manifest->product_name(),
                           .version = manifest->version(),
                           .default_window_icon = std::nullopt,
                           .program_origins = manifest->program_origins,
                           .web_extension_dir = ZS_WEB_EXTENSION_DIR};
    // The hook keeps the web views in m_web_views, which the end of the constructor and view()
    // rely on.
    auto services = gtk::create_backend(
        options,
        gtk::BackendHooks{.window_address = nullptr,
                          .web_views = web_view_hooks,
                          .on_created = [this](Services&, const std::shared_ptr<gtk::GtkWebViews>& views) {
                              m_web_views = views;
                          }});
    if (!services)
        throw std::runtime_error("no backend: " + services.error().message());
    m_services = std::move(*services);
    auto commands = std::make_shared<CommandRegistry>();
    static const nlohmann::json no_settings;
    m_builtin_services = builtin_services();
    for (auto& service : m_builtin_services)
        if (auto initialised = service->init({app(), service->name(), no_settings, *commands}); !initialised)
            throw std::runtime_error("service " + std::string(service->name()) + ": " +
                                     initialised.error().message());
    // Plugins come after the built-in services, in the order the test gave them, and add their
    // commands to the same registry.
    for (auto& plugin : m_plugins)
        if (auto initialised =
                plugin->init({app(), plugin->name(), settings_of(*manifest, plugin->name()), *commands});
            !initialised)
            throw std::runtime_error("plugin " + std::string(plugin->name()) + ": " +
                                     initialised.error().message());
    // Closed once services and plugins have added their commands, and before the bridge takes the
    // registry over.
    commands->close();
    m_bridge = CommandBridge::create(AppHandle(m_services), bridge_rules(manifest), std::move(handler),
                                     std::move(commands));
    m_web_views->set_command_bridge(m_bridge);
}

BridgeApp::~BridgeApp() = default;

AppHandle BridgeApp::app() const {
    return AppHandle(m_services);
}

// False for a hidden window and also for a label that names no window.
bool BridgeApp::window_visible(const std::string& label) const {
    auto window = zs::get_window(app(), label);
    return window && window->is_visible();
}

WebKitWebView* BridgeApp::view(const std::string& label) const {
    return m_web_views->find_view(label);
}

WebKitWebView* BridgeApp::open(const std::string& label, const std::string& url) {
    WindowConfig config;
    config.label = label;
    config.url = url;
    config.title = label;
    return open_window(config);
}

// Opens the window with the settings the manifest declares for this label, but at `url`. A label
// it does not declare gets the plain window of open().
WebKitWebView* BridgeApp::open_as_declared(const std::string& label, const std::string& url) {
    for (const WindowSettings& declared : m_manifest->windows())
        if (declared.label == label) {
            WindowConfig config = m_manifest->window_config(declared);
            config.url = url;
            return open_window(config);
        }
    return open(label, url);
}

// Null means one of three things: the window was not created, it has no view, or its page did not
// finish loading in time.
WebKitWebView* BridgeApp::open_window(const WindowConfig& config) {
    if (!zs::create_window(app(), config))
        return nullptr;
    WebKitWebView* web_view = view(config.label);
    if (!web_view)
        return nullptr;
    // Not loading is also true of a view that has not started, so an address and full progress are
    // required as well.
    bool loaded = run_until([&] {
        return !webkit_web_view_is_loading(web_view) && webkit_web_view_get_uri(web_view) &&
               webkit_web_view_get_estimated_load_progress(web_view) >= 1.0;
    });
    return loaded ? web_view : nullptr;
}

// `body` is the body of an async function: it may use await, and needs a return statement to give
// a value. "timeout" and texts starting with "exception: " come back the same way as real results,
// so a script should not return those itself.
std::string BridgeApp::run(WebKitWebView* web_view, const std::string& body,
                           std::chrono::milliseconds timeout) {
    auto evaluation = std::make_shared<Evaluation>();
    // The -1 says the body ends at its null character. The new shared_ptr passes to `evaluated`,
    // which deletes it.
    webkit_web_view_call_async_javascript_function(web_view, body.c_str(), -1, nullptr, nullptr, nullptr,
                                                   nullptr, evaluated,
                                                   new std::shared_ptr<Evaluation>(evaluation));
    if (!run_until([&] { return evaluation->done; }, timeout))
        return "timeout";
    return evaluation->result;
}

bool BridgeApp::run_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Block in the loop as the program does, but wake at least every 20 ms to look at the deadline.
    guint tick = g_timeout_add(
        20, [](void*) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    // Tested once before the loop, so a condition that already holds succeeds even with a timeout
    // of zero.
    bool held = condition();
    while (!held && std::chrono::steady_clock::now() < deadline) {
        // TRUE makes this sleep until a source is ready. The tick bounds that sleep, without which
        // an idle loop could stay here past the deadline.
        g_main_context_iteration(nullptr, TRUE);
        held = condition();
    }
    // The tick repeats until removed, so leaving it would add one more timer to the main loop with
    // each call.
    g_source_remove(tick);
    return held;
}

// Makes a body for run that turns both outcomes into text: a command resolving with null gives "ok
// null", and a rejection gives "error " and its JSON instead of an exception. The command is
// quoted here, but `args_json` goes in as it stands and must be a valid JavaScript expression,
// such as {"flags": 5}.
std::string settle_call(const std::string& command, const std::string& args_json) {
    return "return await window.__ZS_INTERNALS__.invoke(" + nlohmann::json(command).dump() + ", " +
           args_json + ").then((v) => 'ok ' + JSON.stringify(v), (e) => 'error ' + JSON.stringify(e));";
}

} // namespace zs::gui
