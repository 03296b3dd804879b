#include "platform/services/webview/web_process_recovery.hpp"

#include "platform/core/utf8.hpp"

#include <fmt/format.h>

namespace zs {

namespace {

// An address can be megabytes long; the page shows its start.
constexpr std::size_t kShownAddressBytes = 300;

std::string html_escaped(std::string_view text) {
    std::string out;
    for (char ch : utf8::sanitize(text)) {
        switch (ch) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += ch;
        }
    }
    return out;
}

constexpr std::string_view kPage = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>The page stopped working — {product}</title>
<style>
html {{ height: 100%; }}
body {{ margin: 0; min-height: 100%; display: flex; align-items: center; justify-content: center;
  font: 15px/1.5 system-ui, -apple-system, "Segoe UI", sans-serif; color: #1d1d1f; background: #f5f5f7; }}
main {{ max-width: 30em; padding: 2em; text-align: center; }}
.product {{ margin: 0 0 1.2em; color: #6e6e73; font-weight: 600; letter-spacing: .02em; }}
h1 {{ margin: 0 0 .4em; font-size: 1.5em; }}
.address {{ margin: 1em 0 0; font-size: .85em; color: #6e6e73; overflow-wrap: anywhere; }}
#retry {{ display: inline-block; margin-top: 1.6em; padding: .55em 1.6em; border-radius: 8px;
  background: #0a64d6; color: #fff; text-decoration: none; font-weight: 600; }}
#retry:focus-visible {{ outline: 3px solid #7fb2f0; outline-offset: 2px; }}
@media (prefers-color-scheme: dark) {{
  body {{ color: #f5f5f7; background: #1d1d1f; }}
  .product, .address {{ color: #a1a1a6; }}
}}
</style>
</head>
<body>
<main>
<p class="product">{product}</p>
<h1>The page stopped working</h1>
<p>It ended unexpectedly several times in a row, so it was not loaded again.</p>
<p class="address">{address}</p>
<a id="retry" href="{retry}">Try Again</a>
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

WebProcessRecovery::Action WebProcessRecovery::on_process_ended(WebProcessEnd end, Clock::time_point now) {
    if (end == WebProcessEnd::TerminatedByRequest)
        return Action::None;
    while (!m_reloads.empty() && now - m_reloads.front() >= m_limits.period)
        m_reloads.pop_front();
    if (m_reloads.size() >= m_limits.reloads)
        return Action::ShowError;
    m_reloads.push_back(now);
    return Action::Reload;
}

std::string web_process_error_page(std::string_view product_name, std::string_view address) {
    std::string shown = html_escaped(address.substr(0, kShownAddressBytes));
    if (address.size() > kShownAddressBytes)
        shown += "…";
    return fmt::format(fmt::runtime(kPage), fmt::arg("product", html_escaped(product_name)),
                       fmt::arg("address", shown),
                       fmt::arg("retry", html_escaped(web_process_retry_address)));
}

} // namespace zs
