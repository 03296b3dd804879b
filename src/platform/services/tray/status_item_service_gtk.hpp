#pragma once
// The status-item service on Linux: the application's status items (status_items_gtk.hpp), built on the main
// thread whichever thread asks. Safe from any thread.

#include "platform/gtk/gtk_event_loop.hpp"
#include "platform/runtime/services.hpp"
#include "platform/services/tray/status_item_service.hpp"

#include <memory>
#include <string>

namespace zs::gtk {

class StatusItems;

class GtkStatusItemService final : public StatusItemService {
public:
    // `application` is what the items' handlers get their application handle from.
    GtkStatusItemService(std::shared_ptr<GtkEventLoop> loop, std::weak_ptr<Services> application,
                         std::string application_id, std::string application_name);
    ~GtkStatusItemService() override;

    Result<std::string> build_tray(TrayOptions options) override;
    Result<void> change_tray(const std::string& id, TrayChange change) override;
    Result<void> remove_tray(const std::string& id) override;

private:
    std::shared_ptr<GtkEventLoop> m_loop;
    std::weak_ptr<Services> m_application;
    std::string m_application_id;
    std::string m_application_name;
    std::unique_ptr<StatusItems> m_items; // made by the first status item, on the main thread
};

} // namespace zs::gtk
