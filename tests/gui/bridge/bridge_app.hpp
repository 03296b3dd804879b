#pragma once
// The program's command bridge in this process: the real GTK backend, the real manifest (with the
// development capability, as in test builds), the program's command handler and the platform's built-in
// services, with windows whose pages the test loads and whose page script it runs. Main thread only; every
// wait has a deadline.

#include "platform/app/manifest.hpp"
#include "platform/backend/backend_gtk.hpp"
#include "platform/bridge/bridge.hpp"
#include "platform/runtime/app_handle.hpp"
#include "platform/runtime/plugin.hpp"
#include "support/temp_dir.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;

namespace zs::gui {

class BridgeApp {
public:
    // A fresh home for the backend's directories; `handler` serves the program's own commands, and
    // `plugins`, initialised as the application initialises them (after the services), theirs. The web
    // views behave as `web_view_hooks` say (as the gui tests' hooks make them in the program). `adjust`,
    // when given, changes the manifest before the backend is made.
    explicit BridgeApp(CommandHandler handler, std::vector<std::unique_ptr<Plugin>> plugins = {},
                       gtk::WebViewHooks web_view_hooks = {},
                       const std::function<void(AppManifest&)>& adjust = {});
    BridgeApp(CommandHandler handler, const std::function<void(AppManifest&)>& adjust)
        : BridgeApp(std::move(handler), {}, {}, adjust) {}
    ~BridgeApp();
    BridgeApp(const BridgeApp&) = delete;
    BridgeApp& operator=(const BridgeApp&) = delete;

    AppHandle app() const;
    CommandBridge& bridge() const { return *m_bridge; }
    const AppManifest& manifest() const { return *m_manifest; }
    const std::filesystem::path& home() const { return m_home.path(); }

    // Creates window `label` on `url` and waits until its page has loaded; null on failure or timeout.
    WebKitWebView* open(const std::string& label, const std::string& url);
    // As open, but a window the manifest declares is made as the program makes it (its size, minimum,
    // centring), on `url` in place of the start address.
    WebKitWebView* open_as_declared(const std::string& label, const std::string& url);
    // Whether window `label` exists and is shown.
    bool window_visible(const std::string& label) const;
    // The web view of window `label`, or null.
    WebKitWebView* view(const std::string& label) const;
    // Runs `body` as the body of an async function in the page's top frame and returns its result as text,
    // or "exception: <message>".
    std::string run(WebKitWebView* view, const std::string& body,
                    std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // Runs the event loop until `condition` holds or `timeout` passes; returns whether it held.
    bool run_until(const std::function<bool()>& condition,
                   std::chrono::milliseconds timeout = std::chrono::seconds(30));

private:
    WebKitWebView* open_window(const WindowConfig& config);

    zs::testing::TempDir m_home;
    std::shared_ptr<const AppManifest> m_manifest;
    std::shared_ptr<Services> m_services;
    std::shared_ptr<gtk::GtkWebViews> m_web_views;
    std::shared_ptr<CommandBridge> m_bridge;
    std::vector<std::unique_ptr<Plugin>> m_builtin_services;
    std::vector<std::unique_ptr<Plugin>> m_plugins;
};

// Page script that settles invoke(command, args) into "ok <json>" or "error <json>".
std::string settle_call(const std::string& command, const std::string& args_json = "{}");

} // namespace zs::gui
