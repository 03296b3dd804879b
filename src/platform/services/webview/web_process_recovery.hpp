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

class WebProcessRecovery {
public:
    using Clock = std::chrono::steady_clock;
    enum class Action { None, Reload, ShowError };

    struct Limits {
        std::size_t reloads = 3;                          // at most this many reloads ...
        Clock::duration period = std::chrono::minutes(1); // ... within this long
    };

    WebProcessRecovery() = default;
    explicit WebProcessRecovery(Limits limits) : m_limits(limits) {}

    // The process of the page ended at `now`: what the window does about it.
    Action on_process_ended(WebProcessEnd end, Clock::time_point now);
    const Limits& limits() const { return m_limits; }

private:
    Limits m_limits;
    std::deque<Clock::time_point> m_reloads; // the recent ones, oldest first; never more than the limit
};

// Where the error page's retry link leads. The window never loads it: following it loads the page again.
inline constexpr std::string_view web_process_retry_address = "about:retry";

// The error page a window shows once it stops reloading: the product name, "The page stopped working", the
// page's address (HTML-escaped, shortened when long) and a retry link to web_process_retry_address. It
// carries no script, and its content security policy allows none.
std::string web_process_error_page(std::string_view product_name, std::string_view address);

} // namespace zs
