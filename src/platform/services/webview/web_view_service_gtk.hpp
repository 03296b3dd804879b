#pragma once
// The Linux web views: one WebKit web view in each window, all on the one web context the application
// shares, with the command bridge attached to each as it is made. A window's web view is known by the
// window's label until GTK destroys it. Main thread only, except the WebViewService methods.

#include "platform/fs/paths.hpp"
#include "platform/gtk/gtk_event_loop.hpp"
#include "platform/runtime/backend.hpp"
#include "platform/services/webview/site_permission_service.hpp"
#include "platform/services/webview/web_view_service.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

typedef struct _WebKitWebView WebKitWebView;

namespace zs::gtk {

class BridgeHost;
class PermissionPrompts;
class WebContext;

// How the web views behave in the gui tests (development builds); empty in the program.
struct WebViewHooks {
    // Permission prompts are answered at once with it (true: allow).
    std::optional<bool> permission_answer;
    // Web views see the engine's mock microphone and camera in place of real devices.
    bool mock_capture_devices = false;
};

class GtkWebViews final : public WebViewService,
                          public SitePermissionService,
                          public std::enable_shared_from_this<GtkWebViews> {
public:
    // Creates the web context under the application's directories. Main thread.
    GtkWebViews(std::shared_ptr<GtkEventLoop> loop, const PathService& paths, const RuntimeOptions& options,
                WebViewHooks hooks);
    ~GtkWebViews() override;
    GtkWebViews(const GtkWebViews&) = delete;
    GtkWebViews& operator=(const GtkWebViews&) = delete;

    Result<void> clear_all_browsing_data(std::string_view label) override;
    void set_command_bridge(std::weak_ptr<PageCalls> bridge) override;
    std::vector<std::string> web_view_labels() const override;
    std::optional<WebViewGeometry> web_view_geometry(std::string_view label) const override;
    Result<void> toggle_devtools(std::string_view label) override;
    void deliver_event(std::string_view label, const CallerDocument& document, PageEvent event,
                       std::function<void(EventDelivery)> done) override;
    void observe_documents_gone(std::function<void(std::string_view label)> observer) override;

    std::optional<bool> decision(std::string_view origin, SitePermission permission) const override;
    Result<void> ask(std::string_view webview_label, const std::string& origin, SitePermission permission,
                     std::function<void(PromptAnswer answer)> done) override;

    // A new web view for window `label`, the command bridge attached once it is installed. The caller takes
    // the floating reference (by adding it to a container).
    WebKitWebView* create_view(const std::string& label);
    // The web view of window `label`, or null.
    WebKitWebView* find_view(std::string_view label) const;

private:
    static void on_view_destroyed(WebKitWebView* view, GtkWebViews* self);
    static void on_load_changed(WebKitWebView* view, int event, GtkWebViews* self);
    static void on_web_process_terminated(WebKitWebView* view, int reason, GtkWebViews* self);
    void documents_gone(WebKitWebView* view);

    std::shared_ptr<GtkEventLoop> m_loop;
    WebViewHooks m_hooks;
    std::unique_ptr<WebContext> m_web_context;
    std::unique_ptr<PermissionPrompts> m_prompts;
    std::unique_ptr<BridgeHost> m_bridge_host;
    std::map<std::string, WebKitWebView*, std::less<>> m_views;
    std::vector<std::function<void(std::string_view)>> m_documents_observers;
};

} // namespace zs::gtk
