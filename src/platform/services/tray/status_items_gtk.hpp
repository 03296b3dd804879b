#pragma once
// The application's status items on Linux. Each is a StatusNotifierItem on the session bus, with its menu
// over dbusmenu, for as long as a StatusNotifierWatcher holds it; while none does (no watcher yet, one
// that vanished, or no session bus at all) the item shows as an XEmbed tray icon with the same menu and
// handlers instead. A desktop with neither kind of host shows nothing, which is no error. Events reach the
// handlers through the registry, on the main thread.

#include "platform/core/error.hpp"
#include "platform/glib/gobject_ptr.hpp"
#include "platform/runtime/services.hpp"
#include "platform/services/tray/status_item.hpp"
#include "platform/services/tray/status_item_service.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;

namespace zs::gtk {

class StatusItems {
public:
    // `application` gives the handlers their application handle; `application_id` makes the items' ids
    // unique in the session; `application_name` is their title.
    StatusItems(std::weak_ptr<Services> application, std::string application_id,
                std::string application_name);
    StatusItems(const StatusItems&) = delete;
    StatusItems& operator=(const StatusItems&) = delete;
    ~StatusItems();

    // Main thread. Gives the item's id.
    Result<std::string> build(TrayOptions options);
    // Main thread. Fail for an id no item has.
    Result<void> change(const std::string& id, TrayChange change);
    Result<void> remove(const std::string& id);
    // Main thread: a menu item of any menu of the application was activated.
    void dispatch_menu_event(const std::string& item_id);

private:
    struct Item;
    // Where the activations of `menu`'s entries go: its own listener, or the application-wide ones.
    std::function<void(const MenuItem&)> route_of(const Menu& menu);
    void show_menu(Item& item, const Menu& menu);
    GDBusConnection* session_bus();
    void dispatch_icon_event(TrayIconEvent event);
    void host_changed(Item& item, bool held);
    Item* find(const std::string& id);

    std::weak_ptr<Services> m_application;
    std::string m_application_id;
    std::string m_application_name;
    StatusItemRegistry m_registry;
    bool m_bus_looked_up = false;
    GObjectPtr<GDBusConnection> m_bus; // none: no session bus
    std::vector<std::unique_ptr<Item>> m_items;
};

} // namespace zs::gtk
