/*
 * Keeps tray icons in a list in build order and notes each change to them in the shared journal,
 * so a test can check what was asked for without a real tray. Building reserves an id in the
 * registry, then commits the handlers there; removal takes the icon out of both the list and the
 * registry. Events a test sends go through the registry to those handlers, with a handle to the
 * application. One mutex guards the list and is released before handlers run.
 */
#include "support/fake_status_items.hpp"

#include "platform/services/tray/tray.hpp"

#include <algorithm>

namespace zs::testing {

FakeStatusItems::FakeStatusItems(std::shared_ptr<FakeJournal> journal, std::weak_ptr<Services> application)
    : m_journal(std::move(journal)), m_application(std::move(application)) {}

Result<std::string> FakeStatusItems::build_tray(TrayOptions options) {
    // Asked before an id is reserved, so a build that is told to fail leaves neither a journal
    // entry nor an icon behind.
    if (auto failure = m_journal->take_failure("build-tray"))
        return fail(*failure);
    std::lock_guard lock(m_mutex);
    auto id = m_registry->reserve(options.id);
    if (!id)
        return id;
    m_journal->record("build-tray " + *id);
    // The handlers must be handed over before the next line moves the options, handlers included,
    // into the list.
    m_registry->commit(*id, options.on_menu_event, options.on_icon_event);
    m_trays.emplace_back(*id, std::move(options));
    return id;
}

Result<void> FakeStatusItems::change_tray(const std::string& id, TrayChange change) {
    std::lock_guard lock(m_mutex);
    auto found = std::ranges::find(m_trays, id, &std::pair<std::string, TrayOptions>::first);
    if (found == m_trays.end())
        return fail_message("no tray icon has the id `" + id + "`");
    m_journal->record("change-tray " + id);
    apply(found->second, change);
    return {};
}

Result<void> FakeStatusItems::remove_tray(const std::string& id) {
    // Declared outside the locked block so that the removed options are destroyed after the mutex
    // is released. Destroying a handler can run the destructors of what it captured, and one that
    // called back into this object would otherwise deadlock.
    std::pair<std::string, TrayOptions> gone;
    {
        std::lock_guard lock(m_mutex);
        auto found = std::ranges::find(m_trays, id, &std::pair<std::string, TrayOptions>::first);
        if (found == m_trays.end())
            return fail_message("no tray icon has the id `" + id + "`");
        m_journal->record("remove-tray " + id);
        gone = std::move(*found);
        m_trays.erase(found);
        m_registry->forget(id);
    }
    return {};
}

std::vector<std::string> FakeStatusItems::tray_ids() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> ids;
    for (const auto& tray : m_trays)
        ids.push_back(tray.first);
    return ids;
}

// The pointer leads into the vector, so building or removing an icon can invalidate it; read it
// before the next such call.
const TrayOptions* FakeStatusItems::tray(const std::string& id) const {
    std::lock_guard lock(m_mutex);
    for (const auto& tray : m_trays)
        if (tray.first == id)
            return &tray.second;
    return nullptr;
}

std::size_t FakeStatusItems::menu_listener_count() const {
    std::lock_guard lock(m_mutex);
    return m_registry->menu_listener_count();
}

void FakeStatusItems::send_menu_event(const std::string& id) {
    std::shared_ptr<StatusItemRegistry> registry;
    {
        std::lock_guard lock(m_mutex);
        registry = m_registry;
    }
    // Dispatched without the mutex, so a handler may build, change or remove icons. Once the
    // application has gone, the event is dropped.
    if (auto application = m_application.lock())
        registry->dispatch_menu_event(AppHandle(application), MenuEvent{id});
}

void FakeStatusItems::send_tray_event(const TrayIconEvent& event) {
    std::shared_ptr<StatusItemRegistry> registry;
    {
        std::lock_guard lock(m_mutex);
        registry = m_registry;
    }
    if (auto application = m_application.lock())
        registry->dispatch_icon_event(TrayIcon(AppHandle(application), event.id), event);
}

} // namespace zs::testing
