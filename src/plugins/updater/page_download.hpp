#pragma once
// A download the page asked for: its progress goes to that page as events ("zs:updater:progress", at most
// one each 100 ms and one at the end), and it stops when the page's documents go.

#include "platform/runtime/app_handle.hpp"
#include "plugins/updater/http_client.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace zs::plugins::updater {

inline constexpr std::string_view progress_event = "zs:updater:progress";

// The downloads under way, by the web view whose page asked; safe from any thread.
class PageDownloads {
public:
    // Starts watching the application's web views for pages that go.
    static std::shared_ptr<PageDownloads> create(const AppHandle& app);

    // Runs `download` (on the calling thread) with a progress handler for the page of `webview_label` and
    // a token that stops when that page's documents go; answers what it answered.
    Result<void> run(const AppHandle& app, const std::string& webview_label,
                     const std::function<Result<void>(const ProgressHandler&, std::stop_token)>& download);

private:
    void page_gone(std::string_view webview_label);

    struct Running {
        std::string webview_label;
        std::shared_ptr<std::stop_source> stop;
    };
    std::mutex m_mutex;
    std::vector<Running> m_running;
};

} // namespace zs::plugins::updater
