/*
 * Serves pages that store website data, look for it again and report back through ordinary
 * requests. A visit to / sets the cookie and sends the script that fills local storage and the
 * cache, then moves to /check; that page asks for /cached and sends /report, which becomes the
 * last report. A test's wish to clear travels the other way, written into the next /check page as
 * it is served. Request handling and the test's calls share the counters and answers, so both take
 * m_mutex.
 */
#include "workspace_page.hpp"

#include <utility>

namespace zs::gui {

namespace {

// Stores the three kinds of data; the response is fetched twice, so the second fetch can come from the
// cache, and /check reports how often the server saw it.
constexpr const char* kStorePage = R"(<script>
(async () => {
  localStorage.setItem('kept', 'yes');
  for (let i = 0; i < 2; ++i) await fetch('/cached', {cache: 'force-cache'});
  location.replace('/check');
})();
</script>)";

// The cacheable response is asked for from the cache first; the report comes after it. The arguments of
// the command are there to be ignored.
constexpr const char* kCheckPage = R"(<script>
(async () => {
  if (CLEAR) {
    const answer = await window.__ZS_INTERNALS__.invoke('clear_all_browsing_data', {keep: 'cookies'}).then(
      (v) => 'ok ' + JSON.stringify(v), (e) => 'error ' + JSON.stringify(e));
    await fetch('/answer?' + encodeURIComponent(answer));
  }
  await fetch('/cached', {cache: 'force-cache'});
  await fetch('/report?stored=' + encodeURIComponent(localStorage.getItem('kept')));
  if (AGAIN) setTimeout(() => location.reload(), 1000);
})();
</script>)";

// Undoes encodeURIComponent: "ok%20null" becomes "ok null". A plus sign stays as it is, because
// that function writes a space as %20. A percent sign without two characters after it is copied
// unchanged.
std::string percent_decoded(const std::string& text) {
    std::string decoded;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '%' && at + 2 < text.size()) {
            decoded += static_cast<char>(std::stoi(text.substr(at + 1, 2), nullptr, 16));
            at += 2;
        } else {
            decoded += text[at];
        }
    }
    return decoded;
}

// In "/report?stored=yes" the name is found at 8, the value starts at 15 and "yes" comes back.
// Without a following '&' the length is huge and substr stops at the end of the text. Decoding
// comes after the cut, so an encoded '&' stays part of the value.
std::string query_value(const std::string& target, const std::string& name) {
    auto at = target.find(name + "=");
    if (at == std::string::npos)
        return {};
    at += name.size() + 1;
    return percent_decoded(target.substr(at, target.find('&', at) - at));
}

// Changes the first occurrence only, and the name must be present, since replace throws on npos.
// The match is case-sensitive, so CLEAR does not hit the command's lower-case name.
void replace(std::string& text, const std::string& name, bool value) {
    text.replace(text.find(name), name.size(), value ? "true" : "false");
}

// The cookie, the stored item, and the response fetched once and taken from the cache since.
bool holds_everything(const PageReport& report) {
    // The store page fetches the response twice and each check once more, so a count of 1 means
    // the cache answered all but the first.
    return report.cookie == WorkspacePage::kCookie && report.stored == WorkspacePage::kStored &&
           report.cached_fetches == 1;
}

} // namespace

bool holds_nothing(const PageReport& report) {
    // A missing item arrives as the text "null", because the script encodes getItem's null. The
    // count is never reset: one fetch before the clearing and one after it make 2.
    return report.cookie.empty() && report.stored == "null" && report.cached_fetches == 2;
}

std::string describe(const std::optional<PageReport>& report) {
    if (!report)
        return "the page never reported";
    return "cookie '" + report->cookie + "', stored '" + report->stored + "', cached response fetched " +
           std::to_string(report->cached_fetches) + " times";
}

WorkspacePage::WorkspacePage(Checking checking)
    : m_checking(checking), m_server([this](const HttpRequest& request) { return answer(request); }) {}

std::string WorkspacePage::url(const std::string& path) const {
    return m_server.localhost_url(path);
}

::testing::AssertionResult WorkspacePage::stored_everything(Program& program) {
    auto kept = wait_for_report(holds_everything, std::chrono::seconds(60));
    // wait_for_report also returns the last report when time runs out, so having one does not
    // prove success and it is tested again.
    if (kept && holds_everything(*kept))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << describe(kept) << "\n" << program.errors();
}

void WorkspacePage::call_clear_all_browsing_data() {
    std::lock_guard lock(m_mutex);
    // Only sets a flag for the next load of /check; a page that checks once has to be loaded again
    // to take it up.
    m_call_clear = true;
}

std::optional<std::string> WorkspacePage::clear_answer() const {
    std::lock_guard lock(m_mutex);
    return m_clear_answer;
}

std::optional<PageReport> WorkspacePage::last_report() const {
    std::lock_guard lock(m_mutex);
    return m_last;
}

HttpResponse WorkspacePage::answer(const HttpRequest& request) {
    HttpResponse response;
    const std::string& target = request.target;
    if (target == "/") {
        // Max-Age makes this a persistent cookie; a session cookie would not be expected to
        // outlive the program's restart.
        response.headers.emplace_back("Set-Cookie", std::string(kCookie) + "; Max-Age=3600; Path=/");
        response.body = kStorePage;
    } else if (target == "/cached") {
        std::lock_guard lock(m_mutex);
        // Counts only requests that reach the server; a fetch answered from the cache leaves it
        // unchanged.
        ++m_cached_fetches;
        response.content_type = "text/plain";
        response.headers.emplace_back("Cache-Control", "max-age=3600");
        response.body = "a response worth keeping";
    } else if (target == "/check") {
        response.body = kCheckPage;
        replace(response.body, "AGAIN", m_checking == Checking::EverySecond);
        std::lock_guard lock(m_mutex);
        // Reads and resets the flag in one step, so a single load calls the command even when the
        // page reloads every second.
        replace(response.body, "CLEAR", std::exchange(m_call_clear, false));
    } else if (target.starts_with("/answer?")) {
        std::lock_guard lock(m_mutex);
        // The whole query is the answer, with no name before it.
        m_clear_answer = percent_decoded(target.substr(target.find('?') + 1));
        response.content_type = "text/plain";
    } else if (target.starts_with("/report?")) {
        auto cookie = request.headers.find("cookie");
        std::lock_guard lock(m_mutex);
        // The check page awaits its /cached fetch before reporting, so the count already includes
        // that load. A request without a Cookie header gives an empty string, which holds_nothing
        // looks for.
        m_last = PageReport{
            .cookie = cookie == request.headers.end() ? "" : cookie->second,
            .stored = query_value(target, "stored"),
            .cached_fetches = m_cached_fetches,
        };
        response.content_type = "text/plain";
    } else {
        response.status = 404;
    }
    return response;
}

} // namespace zs::gui
