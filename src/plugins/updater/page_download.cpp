/*
 * Runs a download supplied by the caller, reports its progress to the web view page that asked,
 * and cancels it when that page goes. run lists a stop source under the page's label, passes the
 * download a progress handler and a token, and removes the entry afterwards. page_gone, reached
 * through the web view service's observer, requests a stop on the matching entries. The mutex
 * guards only that list.
 */
#include "plugins/updater/page_download.hpp"

#include "platform/services/event/event_service.hpp"
#include "platform/services/webview/web_view_service.hpp"

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>

namespace zs::plugins::updater {

namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(100);

// What the page hears of one download; used by the one thread that downloads.
class ProgressReport {
public:
    ProgressReport(std::shared_ptr<EventService> events, std::string webview_label)
        : m_events(std::move(events)), m_label(std::move(webview_label)) {}

    // The first count goes out at once, later ones only when the interval has passed: after a send
    // at 0 ms, counts at 40 and 90 ms are held and one at 100 ms is sent. Reaching a known total
    // skips the wait.
    void received(std::uint64_t bytes, std::optional<std::uint64_t> total) {
        m_bytes = bytes;
        m_total = total;
        m_unsent = true;
        const auto now = std::chrono::steady_clock::now();
        const bool complete = total && bytes >= *total;
        if (complete || !m_sent_at || now - *m_sent_at >= kProgressInterval)
            send(now);
    }
    // The last count, when it was held back.
    void finish() {
        if (m_unsent)
            send(std::chrono::steady_clock::now());
    }

private:
    void send(std::chrono::steady_clock::time_point now) {
        m_sent_at = now;
        m_unsent = false;
        // Without an event service the progress is dropped and the download carries on.
        if (m_events)
            (void)m_events->emit_to(
                EventTarget::labeled(m_label), progress_event,
                {{"received", m_bytes},
                 {"total", m_total ? nlohmann::json(*m_total) : nlohmann::json(nullptr)}});
    }

    std::shared_ptr<EventService> m_events;
    std::string m_label;
    std::uint64_t m_bytes = 0;
    std::optional<std::uint64_t> m_total;
    bool m_unsent = false;
    std::optional<std::chrono::steady_clock::time_point> m_sent_at;
};

} // namespace

std::shared_ptr<PageDownloads> PageDownloads::create(const AppHandle& app) {
    auto downloads = std::make_shared<PageDownloads>();
    // The observer holds a weak pointer, so it does not keep this object alive and does nothing
    // once it is gone.
    if (auto web_views = app.services().find<WebViewService>())
        web_views->observe_documents_gone([weak = std::weak_ptr(downloads)](std::string_view label) {
            if (auto self = weak.lock())
                self->page_gone(label);
        });
    return downloads;
}

Result<void>
PageDownloads::run(const AppHandle& app, const std::string& webview_label,
                   const std::function<Result<void>(const ProgressHandler&, std::stop_token)>& download) {
    auto stop = std::make_shared<std::stop_source>();
    {
        std::lock_guard lock(m_mutex);
        m_running.push_back({webview_label, stop});
    }
    ProgressReport report(app.services().find<EventService>(), webview_label);
    // Runs without the lock; otherwise page_gone could not get in to stop it.
    Result<void> result = download(
        [&report](std::uint64_t bytes, std::optional<std::uint64_t> total) { report.received(bytes, total); },
        stop->get_token());
    if (result)
        report.finish();
    std::lock_guard lock(m_mutex);
    // Matched by stop source, as one label may have several downloads running.
    std::erase_if(m_running, [&](const Running& running) { return running.stop == stop; });
    return result;
}

void PageDownloads::page_gone(std::string_view webview_label) {
    std::lock_guard lock(m_mutex);
    // Entries stay listed until their run returns. request_stop runs stop callbacks on this thread
    // with m_mutex held, so such a callback must not call into this class.
    for (const Running& running : m_running)
        if (running.webview_label == webview_label)
            running.stop->request_stop();
}

} // namespace zs::plugins::updater
