/*
 * Decides what a window does when its page's process ends or a load fails, and builds the HTML
 * error page. Each recovery class draws on its own ReloadAllowance, a sliding window of recent
 * reload times, which bounds the reloads it asks for. The caller passes in the time and carries
 * out the returned action; nothing here loads a page. Both error pages share one template, filled
 * in by error_page.
 */
#include "platform/services/webview/web_process_recovery.hpp"

#include "platform/core/markup_escape.hpp"
#include "platform/ipc/url.hpp"

#include <fmt/format.h>

namespace zs {

namespace {

// A host can be long (an opaque one is not bounded by DNS rules); the page shows its start.
constexpr std::size_t kShownHostBytes = 300;

// A fmt format string: single braces are fields that error_page fills by name, so the braces of
// the CSS have to be doubled. The host field sits directly before the link because host_line
// brings its own line break, or nothing at all.
constexpr std::string_view kPage = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>{heading} — {product}</title>
<style>
html {{ height: 100%; }}
body {{ margin: 0; min-height: 100%; display: flex; align-items: center; justify-content: center;
  font: 15px/1.5 system-ui, -apple-system, "Segoe UI", sans-serif; color: #1d1d1f; background: #f5f5f7; }}
main {{ max-width: 30em; padding: 2em; text-align: center; }}
.product {{ margin: 0 0 1.2em; color: #6e6e73; font-weight: 600; letter-spacing: .02em; }}
h1 {{ margin: 0 0 .4em; font-size: 1.5em; }}
.host {{ margin: 1em 0 0; font-size: .85em; color: #6e6e73; overflow-wrap: anywhere; }}
#retry {{ display: inline-block; margin-top: 1.6em; padding: .55em 1.6em; border-radius: 8px;
  background: #0a64d6; color: #fff; text-decoration: none; font-weight: 600; }}
#retry:focus-visible {{ outline: 3px solid #7fb2f0; outline-offset: 2px; }}
@media (prefers-color-scheme: dark) {{
  body {{ color: #f5f5f7; background: #1d1d1f; }}
  .product, .host {{ color: #a1a1a6; }}
}}
</style>
</head>
<body>
<main>
<p class="product">{product}</p>
<h1>{heading}</h1>
<p>{explanation}</p>
{host}<a id="retry" href="{retry}" autofocus>Try Again</a>
</main>
</body>
</html>
)";

} // namespace

std::string_view describe(WebProcessEnd end) {
    switch (end) {
    case WebProcessEnd::Crashed:
        return "crashed";
    case WebProcessEnd::ExceededMemoryLimit:
        return "exceeded its memory limit";
    case WebProcessEnd::TerminatedByRequest:
        return "was terminated on request";
    }
    return "ended";
}

// With the default limits, reloads at 0, 10 and 20 seconds fill the allowance; a call at 50 is
// refused, and one at 60 drops the first, now exactly a period old, and succeeds. Times must not
// run backwards, since ageing starts from the front.
bool ReloadAllowance::take(Clock::time_point now) {
    while (!m_reloads.empty() && now - m_reloads.front() >= m_limits.period)
        m_reloads.pop_front();
    if (m_reloads.size() >= m_limits.reloads)
        return false;
    m_reloads.push_back(now);
    return true;
}

WebProcessRecovery::Action WebProcessRecovery::on_process_ended(WebProcessEnd end, Clock::time_point now) {
    // Returns before take, so a requested end uses up no reload.
    if (end == WebProcessEnd::TerminatedByRequest)
        return Action::None;
    return m_allowance.take(now) ? Action::Reload : Action::ShowError;
}

LoadErrorRecovery::Action LoadErrorRecovery::on_load_failed(LoadFailure failure) {
    if (failure != LoadFailure::Failed)
        return Action::None;
    m_showing_error = true;
    return Action::ShowError;
}

LoadErrorRecovery::Action LoadErrorRecovery::on_network_changed(bool available, Clock::time_point now) {
    // The allowance is asked last because take counts a reload: a report without a network, or
    // with no error page up, must not use one.
    if (!available || !m_showing_error || !m_allowance.take(now))
        return Action::None;
    m_showing_error = false;
    return Action::Reload;
}

namespace {

// The host alone: the rest of an address (path, query, credentials in it) is the page's business.
std::string host_line(std::string_view address) {
    auto url = Url::parse(address);
    if (!url || url->host().empty())
        return {};
    const std::string_view host = url->host();
    // Cut before escaping, so the cut cannot land inside an escaped character and the limit counts
    // the host's own bytes.
    std::string shown = html_escaped(host.substr(0, kShownHostBytes));
    if (host.size() > kShownHostBytes)
        shown += "…";
    return "<p class=\"host\">" + shown + "</p>\n";
}

std::string error_page(std::string_view product_name, std::string_view address, std::string_view heading,
                       std::string_view explanation) {
    // Heading and explanation go in unescaped, so they must already be valid HTML text; both
    // callers pass literals.
    return fmt::format(fmt::runtime(kPage), fmt::arg("product", html_escaped(product_name)),
                       fmt::arg("heading", heading), fmt::arg("explanation", explanation),
                       fmt::arg("host", host_line(address)),
                       fmt::arg("retry", html_escaped(web_process_retry_address)));
}

} // namespace

std::string web_process_error_page(std::string_view product_name, std::string_view address) {
    return error_page(product_name, address, "The page stopped working",
                      "It ended unexpectedly several times in a row, so it was not loaded again.");
}

std::string load_error_page(std::string_view product_name, std::string_view address) {
    return error_page(product_name, address, "Can’t connect",
                      "The page could not be loaded. Check your network connection: the page loads again "
                      "by itself once the connection is back.");
}

} // namespace zs
