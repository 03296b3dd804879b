/*
 * Carries requests for status items from whichever thread makes them to the main thread, where one
 * StatusItems object does the work. The first build_tray makes that object; until then a change or
 * removal fails, as no id can exist. These methods touch m_items only inside the main-thread
 * calls, so it needs no lock of its own.
 */
#include "platform/services/tray/status_item_service_gtk.hpp"

#include "platform/services/tray/status_items_gtk.hpp"

namespace zs::gtk {

GtkStatusItemService::GtkStatusItemService(std::shared_ptr<GtkEventLoop> loop,
                                           std::weak_ptr<Services> application, std::string application_id,
                                           std::string application_name)
    : m_loop(std::move(loop)), m_application(std::move(application)),
      m_application_id(std::move(application_id)), m_application_name(std::move(application_name)) {}

// Defined here because deleting m_items needs the complete StatusItems, which the header only
// declares.
GtkStatusItemService::~GtkStatusItemService() = default;

Result<std::string> GtkStatusItemService::build_tray(TrayOptions options) {
    return m_loop->on_main_thread<std::string>([this, options = std::move(options)]() mutable {
        if (!m_items)
            m_items = std::make_unique<StatusItems>(m_application, m_application_id, m_application_name);
        return m_items->build(std::move(options));
    });
}

Result<void> GtkStatusItemService::change_tray(const std::string& id, TrayChange change) {
    return m_loop->on_main_thread<void>([this, id, change = std::move(change)]() mutable -> Result<void> {
        if (!m_items)
            return fail_message("no tray icon has the id `" + id + "`");
        return m_items->change(id, std::move(change));
    });
}

Result<void> GtkStatusItemService::remove_tray(const std::string& id) {
    return m_loop->on_main_thread<void>([this, id]() -> Result<void> {
        if (!m_items)
            return fail_message("no tray icon has the id `" + id + "`");
        return m_items->remove(id);
    });
}

} // namespace zs::gtk
