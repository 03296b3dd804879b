/*
 * Keeps the table from window label to web view and runs what the program asks of a view through
 * it. create_view sets a view up, enters it in the table and connects its signals; from then on a
 * committed load, an ended web process or the view's destruction leads to documents_gone, which
 * tells the observers the label. Events for pages go on to BridgeHost, permission questions to the
 * prompts. Requests that may come from another thread are posted to the event loop and look their
 * view up again there.
 */
#include "platform/services/webview/web_view_service_gtk.hpp"

#include "platform/services/webview/bridge_host_gtk.hpp"
#include "platform/services/webview/permission_prompt_gtk.hpp"
#include "platform/services/webview/web_context_gtk.hpp"

#include <algorithm>
#include <webkit2/webkit2.h>

namespace zs::gtk {

// The prompts find a view through this object at the time they need it, so they hold no table of
// their own from here; the lambda keeps a bare pointer and must not be called once this object has
// gone.
GtkWebViews::GtkWebViews(std::shared_ptr<GtkEventLoop> loop, const PathService& paths,
                         const RuntimeOptions& options, WebViewHooks hooks)
    : m_loop(std::move(loop)), m_hooks(hooks),
      m_web_context(std::make_unique<WebContext>(paths, options.product_name, options.program_origins,
                                                 options.web_extension_dir)),
      m_prompts(std::make_unique<PermissionPrompts>(
          *m_web_context, [this](std::string_view label) { return find_view(label); })) {}

// The signal handlers carry a bare pointer to this object, so they are disconnected here in case a
// view outlives it.
GtkWebViews::~GtkWebViews() {
    for (auto& [label, view] : m_views) {
        g_signal_handlers_disconnect_by_data(view, this);
        m_prompts->detach(view);
    }
}

// The first call wins and later ones change nothing. Views are attached to the host only in
// create_view, so a view made before this call gets no bridge.
void GtkWebViews::set_command_bridge(std::weak_ptr<PageCalls> bridge) {
    // Weak: the application owns the bridge. A scheme stays registered for the web context's life.
    if (!m_bridge_host)
        m_bridge_host = std::make_unique<BridgeHost>(m_web_context->context(), std::move(bridge));
}

WebKitWebView* GtkWebViews::create_view(const std::string& label) {
    WebKitWebView* view = m_web_context->new_web_view();
    m_prompts->attach(view, label);
    if (m_bridge_host)
        m_bridge_host->attach(view, label);
    if (m_hooks.mock_capture_devices)
        webkit_settings_set_enable_mock_capture_devices(webkit_web_view_get_settings(view), TRUE);
    if (m_hooks.permission_answer)
        answer_permission_prompts_at_once(view, *m_hooks.permission_answer);
    // Entered under its label before the signals are connected, because the handlers find the
    // label by searching the table for the view.
    m_views.insert_or_assign(label, view);
    g_signal_connect(view, "destroy", G_CALLBACK(on_view_destroyed), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    return view;
}

WebKitWebView* GtkWebViews::find_view(std::string_view label) const {
    auto found = m_views.find(label);
    return found == m_views.end() ? nullptr : found->second;
}

void GtkWebViews::on_view_destroyed(WebKitWebView* view, GtkWebViews* self) {
    // Must come before the erase: documents_gone needs the entry to learn the label, and without
    // it would tell nobody.
    self->documents_gone(view);
    // Matched by view and not by label, so an entry that now holds another view under the same
    // label stays.
    std::erase_if(self->m_views, [view](const auto& entry) { return entry.second == view; });
}

void GtkWebViews::on_load_changed(WebKitWebView* view, int event, GtkWebViews* self) {
    // The main frame's new document replaces every document the page showed, its frames' included.
    if (event == WEBKIT_LOAD_COMMITTED)
        self->documents_gone(view);
}

void GtkWebViews::on_web_process_terminated(WebKitWebView* view, int, GtkWebViews* self) {
    self->documents_gone(view);
}

void GtkWebViews::documents_gone(WebKitWebView* view) {
    auto found = std::ranges::find_if(m_views, [view](const auto& entry) { return entry.second == view; });
    if (found == m_views.end())
        return;
    const std::string label = found->first; // an observer may change the views
    // An observer must not register another one from inside its call, as that would change the
    // list being walked here.
    for (const auto& observer : m_documents_observers)
        observer(label);
}

void GtkWebViews::observe_documents_gone(std::function<void(std::string_view label)> observer) {
    m_documents_observers.push_back(std::move(observer));
}

void GtkWebViews::deliver_event(std::string_view label, const CallerDocument& document, PageEvent event,
                                std::function<void(EventDelivery)> done) {
    WebKitWebView* view = find_view(label);
    if (!view) {
        // Answered later, as a page's answer would be.
        (void)m_loop->post([done = std::move(done)] { done(EventDelivery::DocumentGone); });
        return;
    }
    BridgeHost::deliver_event(view, document, event, std::move(done));
}

Result<void> GtkWebViews::clear_all_browsing_data(std::string_view label) {
    // The task holds a shared pointer to this object and its own copy of the label, since the
    // caller's text may be gone when it runs. The view is looked up only then, and a missing one
    // is skipped. The time span of 0 means data of any age, and with no callback the outcome is
    // not reported.
    return m_loop->post([self = shared_from_this(), name = std::string(label)] {
        if (WebKitWebView* view = self->find_view(name))
            webkit_website_data_manager_clear(webkit_web_view_get_website_data_manager(view),
                                              WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, nullptr, nullptr);
    });
}

} // namespace zs::gtk

namespace zs::gtk {

std::vector<std::string> GtkWebViews::web_view_labels() const {
    std::vector<std::string> labels;
    for (const auto& [label, view] : m_views)
        labels.push_back(label);
    return labels;
}

// GTK measures in logical pixels, so all four values are multiplied by the scale: at scale 2, a
// view of 800 by 600 placed 25 below the window's top gives position (0, 50) and size 1600 by
// 1200.
std::optional<WebViewGeometry> GtkWebViews::web_view_geometry(std::string_view label) const {
    WebKitWebView* view = find_view(label);
    if (!view)
        return std::nullopt;
    GtkWidget* widget = GTK_WIDGET(view);
    GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
    const int scale = std::max(1, gtk_widget_get_scale_factor(widget));
    GtkAllocation allocation{};
    gtk_widget_get_allocation(widget, &allocation);
    int x = 0;
    int y = 0;
    // A view that is not mapped, or has no window around it, keeps position (0, 0).
    if (gtk_widget_get_mapped(widget) && toplevel != widget)
        gtk_widget_translate_coordinates(widget, toplevel, 0, 0, &x, &y);
    // From the window's client area, which on "main" holds the menu bar above the view.
    return WebViewGeometry{
        .position = {x * scale, y * scale},
        .size = {static_cast<std::uint32_t>(std::max(0, allocation.width) * scale),
                 static_cast<std::uint32_t>(std::max(0, allocation.height) * scale)},
    };
}

Result<void> GtkWebViews::toggle_devtools(std::string_view label) {
    // One task serves both paths below, so it owns its label and keeps this object alive for the
    // case where it runs later.
    auto toggle = [self = shared_from_this(), name = std::string(label)] {
        WebKitWebView* view = self->find_view(name);
        // A missing view or disabled developer tools is not an error: the caller still gets
        // success.
        if (!view || !webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view)))
            return;
        WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
        if (webkit_web_inspector_get_web_view(inspector))
            webkit_web_inspector_close(inspector);
        else
            webkit_web_inspector_show(inspector);
    };
    // On the main thread the change is made before the method returns; from elsewhere the result
    // only tells whether the task was posted.
    if (m_loop->is_main_thread()) {
        toggle();
        return {};
    }
    return m_loop->post(std::move(toggle));
}

std::optional<bool> GtkWebViews::decision(std::string_view origin, SitePermission permission) const {
    return m_web_context->permissions().decision(origin, permission);
}

// The label picks the view to ask in, which the prompts know from their attach call in
// create_view.
Result<void> GtkWebViews::ask(std::string_view webview_label, const std::string& origin,
                              SitePermission permission, std::function<void(PromptAnswer answer)> done) {
    return m_prompts->ask(webview_label, origin, permission, std::move(done));
}

} // namespace zs::gtk
