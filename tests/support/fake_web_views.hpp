#pragma once
// Web views as the fake windows hold them: clearing is queued on the fake event loop and recorded as
// "clear-browsing-data main" when it runs for a window that is still there; the command bridge the
// application installs is reachable by the test while the application keeps it.

#include "platform/services/webview/web_view_service.hpp"
#include "support/fake_event_loop.hpp"
#include "support/fake_journal.hpp"
#include "support/fake_windows.hpp"

#include <memory>
#include <mutex>
#include <vector>

namespace zs::testing {

class FakeWebViews final : public WebViewService {
public:
    FakeWebViews(std::shared_ptr<FakeJournal> journal, std::shared_ptr<FakeEventLoop> loop,
                 std::shared_ptr<FakeWindows> windows);

    Result<void> clear_all_browsing_data(std::string_view label) override;
    void set_command_bridge(std::weak_ptr<PageCalls> bridge) override;
    // The fake windows' web views, at (0, 0) and of their window's inner size.
    std::vector<std::string> web_view_labels() const override;
    std::optional<WebViewGeometry> web_view_geometry(std::string_view label) const override;
    // Recorded as "toggle-devtools main".
    Result<void> toggle_devtools(std::string_view label) override;

    // Kept until the test takes them; a test answers each through its `done`.
    void deliver_event(std::string_view label, const CallerDocument& document, PageEvent event,
                       std::function<void(EventDelivery)> done) override;
    void observe_documents_gone(std::function<void(std::string_view label)> observer) override;

    struct SentEvent {
        std::string label;
        CallerDocument document;
        PageEvent event;
        std::function<void(EventDelivery)> done;
    };
    std::vector<SentEvent> take_sent_events();
    // Tells the observers that every document of web view `label` has gone (a navigation, say).
    void documents_gone(std::string_view label);

    // The bridge the application installed, while the application keeps it.
    std::shared_ptr<PageCalls> command_bridge() const;

private:
    std::shared_ptr<FakeJournal> m_journal;
    std::shared_ptr<FakeEventLoop> m_loop;
    std::shared_ptr<FakeWindows> m_windows;
    mutable std::mutex m_mutex;
    std::weak_ptr<PageCalls> m_bridge;
    std::vector<SentEvent> m_sent;
    std::vector<std::function<void(std::string_view)>> m_observers;
};

} // namespace zs::testing
