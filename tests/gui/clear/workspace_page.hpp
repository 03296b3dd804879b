#pragma once
// A page on loopback that keeps website data of three kinds in the program's "main": its first visit stores
// a cookie, a local-storage item and a cacheable response, then moves to /check, which reports what it
// still finds each time it loads. Served as localhost, an origin the development capability lets call the
// program's commands.

#include "loopback_server.hpp"
#include "program.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <string>

namespace zs::gui {

struct PageReport {
    std::string cookie;     // the Cookie header the report arrived with
    std::string stored;     // the local-storage item, "null" when there is none
    int cached_fetches = 0; // how often the cacheable response was fetched from the server by then
};

// No cookie, no stored item, and the response fetched a second time: the cache had lost it.
bool holds_nothing(const PageReport& report);
std::string describe(const std::optional<PageReport>& report);

class WorkspacePage {
public:
    enum class Checking { Once, EverySecond };

    explicit WorkspacePage(Checking checking);

    std::string url(const std::string& path) const;
    // Waits until the page, shown by `program`, has reported all three kinds of data in place.
    ::testing::AssertionResult stored_everything(Program& program);
    std::optional<PageReport> last_report() const;
    // The next load of /check calls clear_all_browsing_data; its settled answer, as "ok <JSON value>" or
    // "error <JSON value>", once the page has reported it.
    void call_clear_all_browsing_data();
    std::optional<std::string> clear_answer() const;
    // Waits until a report satisfies `wanted` and returns it, or the last one seen after `timeout`.
    template <typename Wanted>
    std::optional<PageReport> wait_for_report(Wanted wanted, std::chrono::milliseconds timeout);

    static constexpr const char* kCookie = "kept=cookie";
    static constexpr const char* kStored = "yes";

private:
    HttpResponse answer(const HttpRequest& request);

    Checking m_checking;
    mutable std::mutex m_mutex;
    int m_cached_fetches = 0;
    std::optional<PageReport> m_last;
    bool m_call_clear = false;
    std::optional<std::string> m_clear_answer;
    LoopbackServer m_server; // last: it calls answer() until it is gone
};

template <typename Wanted>
std::optional<PageReport> WorkspacePage::wait_for_report(Wanted wanted, std::chrono::milliseconds timeout) {
    std::optional<PageReport> report;
    eventually(
        [&] {
            report = last_report();
            return report && wanted(*report);
        },
        timeout);
    return report;
}

} // namespace zs::gui
