#pragma once
// Status items kept with their settings, in build order, recorded as "build-tray <id>"; the test sends
// their events as the backend would deliver them.

#include "platform/runtime/services.hpp"
#include "platform/services/tray/status_item_service.hpp"
#include "support/fake_journal.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zs::testing {

class FakeStatusItems final : public StatusItemService {
public:
    // Events reach the handlers with a handle to `application`.
    FakeStatusItems(std::shared_ptr<FakeJournal> journal, std::weak_ptr<Services> application);

    Result<std::string> build_tray(TrayOptions options) override;
    // Recorded as "change-tray <id>" and "remove-tray <id>".
    Result<void> change_tray(const std::string& id, TrayChange change) override;
    Result<void> remove_tray(const std::string& id) override;

    std::vector<std::string> tray_ids() const;
    const TrayOptions* tray(const std::string& id) const;
    std::size_t menu_listener_count() const;
    void send_menu_event(const std::string& id);
    void send_tray_event(const TrayIconEvent& event);

private:
    std::shared_ptr<FakeJournal> m_journal;
    std::weak_ptr<Services> m_application;
    mutable std::mutex m_mutex;
    std::vector<std::pair<std::string, TrayOptions>> m_trays;
    std::shared_ptr<StatusItemRegistry> m_registry = std::make_shared<StatusItemRegistry>();
};

} // namespace zs::testing
