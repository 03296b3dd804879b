#pragma once
// What a window does when the process behind its web view ends. A page whose process crashed or ran out
// of memory is loaded again, but only a few times in quick succession: past that the window shows an error
// page with a retry, so a page that brings its process down as it loads does not reload forever. Reloads
// older than the period are forgotten, so a crash long after the last one is recovered again. A process
// ended on our own request is left alone. Not thread-safe: a window's recovery lives on the main thread.

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace zs {

enum class WebProcessEnd { Crashed, ExceededMemoryLimit, TerminatedByRequest };

// The end as a log record words it: "crashed", "exceeded its memory limit", "was terminated on request".
std::string_view describe(WebProcessEnd end);

// How many reloads a window allows itself: at most `reloads` within any `period`.
class ReloadAllowance {
public:
    using Clock = std::chrono::steady_clock;
    struct Limits {
        std::size_t reloads = 3;                          // at most this many reloads ...
        Clock::duration period = std::chrono::minutes(1); // ... within this long
    };

    ReloadAllowance() = default;
    explicit ReloadAllowance(Limits limits) : m_limits(limits) {}

    // Counts a reload at `now` if the allowance has room for it; false (and nothing counted) if not.
    bool take(Clock::time_point now);
    const Limits& limits() const { return m_limits; }

private:
    Limits m_limits;
    std::deque<Clock::time_point> m_reloads; // the recent ones, oldest first; never more than the limit
};

class WebProcessRecovery {
public:
    using Clock = ReloadAllowance::Clock;
    using Limits = ReloadAllowance::Limits;
    enum class Action { None, Reload, ShowError };

    WebProcessRecovery() = default;
    explicit WebProcessRecovery(Limits limits) : m_allowance(limits) {}

    // The process of the page ended at `now`: what the window does about it.
    Action on_process_ended(WebProcessEnd end, Clock::time_point now);
    const Limits& limits() const { return m_allowance.limits(); }

private:
    ReloadAllowance m_allowance;
};

// How a main-frame load of the window's page failed, as far as the window cares.
enum class LoadFailure {
    Cancelled,           // stopped by a newer load or by the user: nothing went wrong
    InterruptedByPolicy, // our own navigation policy took the load over (the retry link, a download)
    Failed,              // no network, a host that does not resolve, a server that does not answer, ...
};

// What a window that shows its own page for failed loads does: a failed load shows the error page, and
// while it is up, the network's return loads the page again. The network can come and go often (a
// monitor reports every change of route), so these reloads draw on a ReloadAllowance; the error page's
// retry button is not limited. Not thread-safe: main thread only, like the window.
class LoadErrorRecovery {
public:
    using Clock = ReloadAllowance::Clock;
    enum class Action { None, ShowError, Reload };

    LoadErrorRecovery() = default;
    explicit LoadErrorRecovery(ReloadAllowance::Limits limits) : m_allowance(limits) {}

    Action on_load_failed(LoadFailure failure);
    // The network monitor reported a change at `now`.
    Action on_network_changed(bool available, Clock::time_point now);
    // The window loads its page (a retry, a reload after a crash): the error page is on its way out.
    void on_page_loading() { m_showing_error = false; }
    bool showing_error() const { return m_showing_error; }

private:
    ReloadAllowance m_allowance;
    bool m_showing_error = false;
};

// Where the error page's retry link leads. The window never loads it: following it loads the page again.
inline constexpr std::string_view web_process_retry_address = "about:retry";

// The error page a window shows once it stops reloading: the product name, "The page stopped working", the
// host of the page's address (HTML-escaped, shortened when long; nothing else of the address) and a
// retry link to web_process_retry_address that has the focus. It carries no script, and its content
// security policy allows none; it follows the system's dark theme.
std::string web_process_error_page(std::string_view product_name, std::string_view address);

// The same page for a load that failed (no network, a host that does not resolve, a server that is down),
// headed "Can’t connect".
std::string load_error_page(std::string_view product_name, std::string_view address);

} // namespace zs
