/*
 * Stands in for the web views by reading which ones exist from the fake windows, keeping no list
 * of its own. Events for pages are stored with their callbacks until the test takes them, and
 * observers are told of vanished documents when the test says so. The mutex guards the bridge, the
 * stored events and the observers; the windows are read through their own lock.
 */
#include "support/fake_web_views.hpp"

#include "platform/bridge/bridge.hpp"

#include <utility>

namespace zs::testing {

FakeWebViews::FakeWebViews(std::shared_ptr<FakeJournal> journal, std::shared_ptr<FakeEventLoop> loop,
                           std::shared_ptr<FakeWindows> windows)
    : m_journal(std::move(journal)), m_loop(std::move(loop)), m_windows(std::move(windows)) {}

Result<void> FakeWebViews::clear_all_browsing_data(std::string_view label) {
    // The label is copied into a string because the view may no longer be valid when the task
    // runs. The window is looked up then, not now: one removed in the meantime leaves no journal
    // entry.
    return m_loop->post([journal = m_journal, weak = std::weak_ptr(m_windows), name = std::string(label)] {
        if (auto windows = weak.lock(); windows && windows->has_window(name))
            journal->record("clear-browsing-data " + name);
    });
}

void FakeWebViews::set_command_bridge(std::weak_ptr<PageCalls> bridge) {
    std::lock_guard lock(m_mutex);
    m_bridge = std::move(bridge);
}

std::vector<std::string> FakeWebViews::web_view_labels() const {
    std::vector<std::string> labels;
    for (const std::string& label : m_windows->window_labels())
        if (const auto* window = m_windows->window(label); window && window->has_webview)
            labels.push_back(label);
    return labels;
}

std::optional<WebViewGeometry> FakeWebViews::web_view_geometry(std::string_view label) const {
    const auto* window = m_windows->window(std::string(label));
    if (!window || !window->has_webview)
        return std::nullopt;
    return WebViewGeometry{.position = {0, 0}, .size = window->inner_size};
}

Result<void> FakeWebViews::toggle_devtools(std::string_view label) {
    // A missing window is not an error: the call succeeds and records nothing.
    if (m_windows->has_window(label))
        m_journal->record("toggle-devtools " + std::string(label));
    return {};
}

void FakeWebViews::deliver_event(std::string_view label, const CallerDocument& document, PageEvent event,
                                 std::function<void(EventDelivery)> done) {
    std::lock_guard lock(m_mutex);
    m_sent.push_back({std::string(label), document, std::move(event), std::move(done)});
}

void FakeWebViews::observe_documents_gone(std::function<void(std::string_view label)> observer) {
    std::lock_guard lock(m_mutex);
    m_observers.push_back(std::move(observer));
}

std::vector<FakeWebViews::SentEvent> FakeWebViews::take_sent_events() {
    std::lock_guard lock(m_mutex);
    // Leaves the list empty, so the next call returns just the events delivered since this one.
    return std::exchange(m_sent, {});
}

void FakeWebViews::documents_gone(std::string_view label) {
    std::vector<std::function<void(std::string_view)>> observers;
    {
        std::lock_guard lock(m_mutex);
        // Observers are called on a copy, outside the mutex, so one may register another without
        // deadlock; the newcomer is first told the next time.
        observers = m_observers;
    }
    for (const auto& observer : observers)
        observer(label);
}

std::shared_ptr<PageCalls> FakeWebViews::command_bridge() const {
    std::lock_guard lock(m_mutex);
    // Null once the application has let go of the bridge, since it is held weakly here.
    return m_bridge.lock();
}

} // namespace zs::testing
