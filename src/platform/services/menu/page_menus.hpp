#pragma once
// The menus pages make, where they are shown, and what their clicks do. The menu service keeps the nodes in
// the pages' resource tables; a page's menu may be shown by status items (through the tray service), as a
// window's menu bar, or as a pop-up. Whenever a node changes, every place whose menu reaches it gets a new
// snapshot; when a menu goes, it leaves every place it was shown in (a status item is left with no menu, a
// window with the bar it had of its own). A click on an item reaches the page that made it as the event
// "zs:menu:click"; a predefined item runs its action instead. Main thread only.

#include "platform/services/menu/menu.hpp"
#include "platform/services/menu/page_menu.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zs {

class EventService;
class MenuDisplay;
class ResourceTable;
class StatusItemMenus;

// The event a click on a page's item sends to that page: {"id": <the item's id>}.
inline constexpr std::string_view menu_click_event = "zs:menu:click";

class PageMenus : public std::enable_shared_from_this<PageMenus> {
public:
    static constexpr std::string_view service_name = "page menus";

    // `display` and `status_items` may be null where the backend has none.
    PageMenus(std::shared_ptr<ResourceTable> table, std::string product_name,
              std::shared_ptr<MenuDisplay> display, std::shared_ptr<StatusItemMenus> status_items,
              std::weak_ptr<EventService> events);

    const std::string& product_name() const { return m_product_name; }
    MenuDisplay* display() const { return m_display.get(); }

    // Keeps a new node for the page of `webview_label` and gives its rid.
    Result<std::uint64_t> keep(std::string_view webview_label, const std::shared_ptr<PageMenuNode>& node);
    // The page's node `rid`, or null.
    std::shared_ptr<PageMenuNode> node(std::string_view webview_label, std::uint64_t rid) const;
    // The rid the page names `node` by: its own, or a new one when the page closed that or never had one.
    Result<std::uint64_t> rid_of(std::string_view webview_label, const std::shared_ptr<PageMenuNode>& node);

    // What the backends show of the page's menu or submenu: its clicks come back here.
    Menu snapshot(std::string_view owner_label, const std::shared_ptr<PageMenuNode>& menu);

    // The status item `status_id` shows the page's menu from now on, and follows its changes; null takes
    // the menu off. With `publish` false the item shows that snapshot already (it was built with it).
    Result<void> set_status_item_menu(const std::string& status_id, std::string_view owner_label,
                                      const std::shared_ptr<PageMenuNode>& menu, bool publish = true);
    // The status item has gone: nothing is shown there any more.
    void forget_status_item(const std::string& status_id);
    // The window shows the page's menu as its menu bar from now on, and follows its changes.
    Result<void> set_window_menu(const std::string& window_label, std::string_view owner_label,
                                 const std::shared_ptr<PageMenuNode>& menu);

    // Shows the change of `node` wherever a menu that reaches it is shown.
    void changed(const PageMenuNode& node);

private:
    struct Place {
        enum class Kind { StatusItem, Window } kind;
        std::string key; // the status item's id, or the window's label
        std::string owner;
        const PageMenuNode* menu;
        std::weak_ptr<PageMenuNode> node;
    };

    Result<void> publish(const Place& place);
    void withdraw(const Place& place);
    void track(Place place);
    void gone(const PageMenuNode& menu);
    void activated(const std::string& owner, PageMenuNode& node, const std::string& window_label);

    std::shared_ptr<ResourceTable> m_table;
    std::string m_product_name;
    std::shared_ptr<MenuDisplay> m_display;
    std::shared_ptr<StatusItemMenus> m_status_items;
    std::weak_ptr<EventService> m_events;
    std::vector<Place> m_places;
};

} // namespace zs
