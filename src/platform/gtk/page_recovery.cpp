/*
 * Reacts to the death of a view's web process by loading the page again or showing an error page.
 * on_terminated asks m_recovery which of the two to do, on_load_changed keeps m_address at the
 * page to return to, and on_decide_policy catches the retry link. m_error_page ties them together:
 * it must be set before the error page starts loading and cleared before a real page does.
 */
#include "platform/gtk/page_recovery.hpp"

#include "platform/core/logger.hpp"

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
    // There is no default case, so a reason that WebKit adds later falls through to the final
    // return and counts as a crash.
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

} // namespace

PageRecovery::PageRecovery(WebKitWebView* view, std::string window_label, std::string address,
                           std::string product_name)
    : m_view(GObjectPtr<WebKitWebView>::retain(view)), m_label(std::move(window_label)),
      m_address(std::move(address)), m_product_name(std::move(product_name)) {
    // The signals hold a raw pointer to this object, so it must stay at one address; copying is
    // deleted for that.
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
}

PageRecovery::~PageRecovery() {
    // The view can outlive this object, and a later signal would then reach freed memory. The
    // reference held in m_view keeps the view valid for this call.
    g_signal_handlers_disconnect_by_data(m_view.get(), this);
}

void PageRecovery::load_page() {
    // Cleared before the load, so on_decide_policy lets the navigation through and on_load_changed
    // records its address again.
    m_error_page = false;
    webkit_web_view_load_uri(m_view.get(), m_address.c_str());
}

void PageRecovery::show_error_page() {
    // Set before the load, so that committing the error page does not replace m_address, which the
    // retry still needs.
    m_error_page = true;
    const std::string page = web_process_error_page(m_product_name, m_address);
    webkit_web_view_load_html(m_view.get(), page.c_str(), nullptr);
}

void PageRecovery::on_terminated(WebKitWebView*, int reason, PageRecovery* self) {
    const WebProcessEnd end = end_of(static_cast<WebKitWebProcessTerminationReason>(reason));
    const auto& limits = self->m_recovery.limits();
    // The steady clock keeps the count of recent reloads independent of changes to the system
    // time.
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
        self->show_error_page();
        break;
    }
}

void PageRecovery::on_load_changed(WebKitWebView* view, int event, PageRecovery* self) {
    // Earlier load stages may still be redirected or fail, so only a committed address counts. If
    // the view starts at one page and commits a second, a crash brings back the second.
    if (event != WEBKIT_LOAD_COMMITTED || self->m_error_page)
        return;
    // A null or empty address leaves the last good one in place.
    if (const char* uri = webkit_web_view_get_uri(view); uri && *uri)
        self->m_address = uri;
}

// Only while the error page is up: its retry link loads the page again. Its own load is one over
// about:blank; any other navigation is someone else's load, after which the error page is gone.
int PageRecovery::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, int type,
                                   PageRecovery* self) {
    // Response decisions are of another class, which the cast below would not fit, so the type is
    // checked first. FALSE leaves the decision to WebKit's default handling.
    if (!self->m_error_page || type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A missing address becomes an empty string and is treated below like any other navigation.
    const std::string_view target = uri ? uri : "";
    if (target == kErrorPageAddress)
        return FALSE;
    if (target != web_process_retry_address) {
        // With the flag cleared, on_load_changed will record the new page once it commits.
        self->m_error_page = false;
        return FALSE;
    }
    // The retry address is only a marker and must not be loaded itself, so its navigation is
    // dropped and m_address is loaded instead. TRUE tells WebKit that the decision has been made.
    webkit_policy_decision_ignore(decision);
    self->load_page();
    return TRUE;
}

} // namespace zs::gtk
