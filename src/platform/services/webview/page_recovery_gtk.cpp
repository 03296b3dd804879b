#include "platform/services/webview/page_recovery_gtk.hpp"

#include "platform/core/logger.hpp"
#include "platform/ipc/url.hpp"

#include <chrono>
#include <fmt/format.h>
#include <string_view>
#include <webkit2/webkit2.h>

namespace zs::gtk {

namespace {

constexpr const char* kLogTarget = "zs::webview";
// The error page is loaded as HTML with no base address.
constexpr std::string_view kErrorPageAddress = "about:blank";

WebProcessEnd end_of(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
        return WebProcessEnd::Crashed;
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
        return WebProcessEnd::ExceededMemoryLimit;
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
        return WebProcessEnd::TerminatedByRequest;
    }
    return WebProcessEnd::Crashed; // an end we do not know is no end of ours
}

LoadFailure failure_of(const GError* error) {
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
        return LoadFailure::Cancelled;
    if (g_error_matches(error, WEBKIT_POLICY_ERROR,
                        WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
        return LoadFailure::InterruptedByPolicy;
    return LoadFailure::Failed;
}

// The window's page: an address of the same origin as the one it shows (or was configured with). A
// navigation elsewhere that fails keeps the engine's own page.
bool of_the_window(std::string_view uri, std::string_view window_address) {
    auto failed = Url::parse(uri);
    auto own = Url::parse(window_address);
    return failed && own && own->origin() != "null" && failed->origin() == own->origin();
}

constexpr const char* kFocusRetry = "document.getElementById('retry')?.focus()";

} // namespace

PageRecovery::PageRecovery(WebKitWebView* view, std::string window_label, std::string address,
                           std::string product_name, bool shows_load_errors)
    : m_view(GObjectPtr<WebKitWebView>::retain(view)), m_label(std::move(window_label)),
      m_address(std::move(address)), m_product_name(std::move(product_name)) {
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    if (shows_load_errors) {
        g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), this);
        m_network = GObjectPtr<GNetworkMonitor>::retain(g_network_monitor_get_default());
        g_signal_connect(m_network.get(), "network-changed", G_CALLBACK(on_network_changed), this);
    }
}

PageRecovery::~PageRecovery() {
    g_signal_handlers_disconnect_by_data(m_view.get(), this);
    if (m_network)
        g_signal_handlers_disconnect_by_data(m_network.get(), this);
}

void PageRecovery::load_page() {
    m_showing = Showing::Page;
    m_load_errors.on_page_loading();
    webkit_web_view_load_uri(m_view.get(), m_address.c_str());
}

void PageRecovery::show_error_page(Showing which) {
    m_showing = which;
    const std::string page = which == Showing::LoadError ? load_error_page(m_product_name, m_address)
                                                         : web_process_error_page(m_product_name, m_address);
    webkit_web_view_load_html(m_view.get(), page.c_str(), nullptr);
}

void PageRecovery::on_terminated(WebKitWebView*, int reason, PageRecovery* self) {
    const WebProcessEnd end = end_of(static_cast<WebKitWebProcessTerminationReason>(reason));
    const auto& limits = self->m_recovery.limits();
    switch (self->m_recovery.on_process_ended(end, std::chrono::steady_clock::now())) {
    case WebProcessRecovery::Action::None:
        break;
    case WebProcessRecovery::Action::Reload:
        log::warn(kLogTarget, fmt::format("the web process of window `{}` {}: loading its page again",
                                          self->m_label, describe(end)));
        self->load_page();
        break;
    case WebProcessRecovery::Action::ShowError:
        log::warn(kLogTarget,
                  fmt::format("the web process of window `{}` {} after {} reloads within {} s: showing an "
                              "error page",
                              self->m_label, describe(end), limits.reloads,
                              std::chrono::duration_cast<std::chrono::seconds>(limits.period).count()));
        self->show_error_page(Showing::CrashError);
        break;
    }
}

void PageRecovery::on_load_changed(WebKitWebView* view, int event, PageRecovery* self) {
    if (self->m_showing != Showing::Page) {
        // The retry has the focus, so Enter retries; autofocus alone does not reach a view that is not
        // focused itself.
        if (event == WEBKIT_LOAD_FINISHED) {
            gtk_widget_grab_focus(GTK_WIDGET(view));
            webkit_web_view_evaluate_javascript(view, kFocusRetry, -1, nullptr, nullptr, nullptr, nullptr,
                                                nullptr);
        }
        return;
    }
    if (event != WEBKIT_LOAD_COMMITTED)
        return;
    if (const char* uri = webkit_web_view_get_uri(view); uri && *uri)
        self->m_address = uri;
}

// Only while the error page is up: its retry link loads the page again. Its own load is one over
// about:blank; any other navigation is someone else's load, after which the error page is gone.
int PageRecovery::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, int type,
                                   PageRecovery* self) {
    if (self->m_showing == Showing::Page || type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string_view target = uri ? uri : "";
    if (target == kErrorPageAddress)
        return FALSE;
    if (target != web_process_retry_address) {
        self->m_showing = Showing::Page;
        self->m_load_errors.on_page_loading();
        return FALSE;
    }
    webkit_policy_decision_ignore(decision);
    self->load_page();
    return TRUE;
}

// Only failed main-frame loads reach here; a load of the window's page that really failed gets our page
// in place of the engine's.
int PageRecovery::on_load_failed(WebKitWebView*, int, const char* uri, GError* error, PageRecovery* self) {
    if (self->m_showing != Showing::Page || !uri || !of_the_window(uri, self->m_address))
        return FALSE;
    if (self->m_load_errors.on_load_failed(failure_of(error)) != LoadErrorRecovery::Action::ShowError)
        return FALSE;
    // The error's text names the address; the record keeps to what failed.
    log::warn(kLogTarget, fmt::format("window `{}` could not load its page ({} {}): showing an error page",
                                      self->m_label, g_quark_to_string(error->domain), error->code));
    self->m_address = uri; // the retry loads what failed
    self->show_error_page(Showing::LoadError);
    return TRUE;
}

void PageRecovery::on_network_changed(GNetworkMonitor*, int available, PageRecovery* self) {
    if (self->m_load_errors.on_network_changed(available != FALSE, std::chrono::steady_clock::now()) !=
        LoadErrorRecovery::Action::Reload)
        return;
    log::info(kLogTarget,
              fmt::format("the network is back: window `{}` loads its page again", self->m_label));
    self->load_page();
}

} // namespace zs::gtk
