#include "support/fake_web_views.hpp"

#include "platform/ipc/bridge.hpp"

namespace zs::testing {

FakeWebViews::FakeWebViews(std::shared_ptr<FakeJournal> journal, std::shared_ptr<FakeEventLoop> loop,
                           std::shared_ptr<FakeWindows> windows)
    : m_journal(std::move(journal)), m_loop(std::move(loop)), m_windows(std::move(windows)) {}

Result<void> FakeWebViews::clear_all_browsing_data(std::string_view label) {
    return m_loop->post([journal = m_journal, weak = std::weak_ptr(m_windows), name = std::string(label)] {
        if (auto windows = weak.lock(); windows && windows->has_window(name))
            journal->record("clear-browsing-data " + name);
    });
}

void FakeWebViews::set_command_bridge(std::shared_ptr<CommandBridge> bridge) {
    std::lock_guard lock(m_mutex);
    m_bridge = std::move(bridge);
}

std::shared_ptr<CommandBridge> FakeWebViews::command_bridge() const {
    std::lock_guard lock(m_mutex);
    return m_bridge;
}

void FakeWebViews::drop_bridge() {
    std::shared_ptr<CommandBridge> bridge;
    {
        std::lock_guard lock(m_mutex);
        bridge.swap(m_bridge);
    }
}

} // namespace zs::testing
