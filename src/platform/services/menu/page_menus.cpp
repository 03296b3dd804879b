/*
 * Ties page menu nodes to the resource table, to the places that show them and to the page that
 * hears their clicks. Setting a menu publishes a snapshot and records a Place; a later change to a
 * node touches its cached entries and publishes again to the places whose menu holds it. Places
 * and snapshot callbacks refer to menus weakly, so being shown does not keep a menu alive. When a
 * menu kept here is destroyed, its `on_end` leads to gone, which clears the places it was shown
 * in. Clicks come back through the snapshot's callback to activated.
 */
#include "platform/services/menu/page_menus.hpp"

#include "platform/services/event/event_service.hpp"
#include "platform/services/menu/menu_display.hpp"
#include "platform/services/menu/status_item_menus.hpp"
#include "platform/services/resources/resource_table.hpp"

#include <algorithm>

namespace zs {

PageMenus::PageMenus(std::shared_ptr<ResourceTable> table, std::string product_name,
                     std::shared_ptr<MenuDisplay> display, std::shared_ptr<StatusItemMenus> status_items,
                     std::weak_ptr<EventService> events)
    : m_table(std::move(table)), m_product_name(std::move(product_name)), m_display(std::move(display)),
      m_status_items(std::move(status_items)), m_events(std::move(events)) {}

Result<std::uint64_t> PageMenus::keep(std::string_view webview_label,
                                      const std::shared_ptr<PageMenuNode>& node) {
    // Set once per menu, so keeping the same node again under a new rid leaves it alone. It holds
    // this object weakly, and a menu that outlives it ends quietly.
    if (node->kind() == PageMenuKind::Menu && !node->on_end)
        node->on_end = [weak = weak_from_this()](const PageMenuNode& menu) {
            if (auto self = weak.lock())
                self->gone(menu);
        };
    auto rid = m_table->add(webview_label, node);
    if (rid)
        node->rid = *rid;
    return rid;
}

std::shared_ptr<PageMenuNode> PageMenus::node(std::string_view webview_label, std::uint64_t rid) const {
    return m_table->find<PageMenuNode>(webview_label, rid);
}

Result<std::uint64_t> PageMenus::rid_of(std::string_view webview_label,
                                        const std::shared_ptr<PageMenuNode>& node) {
    // The remembered rid counts only if this page's table still gives this very node for it. One
    // that was closed, or that belongs to another page, leads to a new rid.
    if (node->rid && this->node(webview_label, *node->rid) == node)
        return *node->rid;
    return keep(webview_label, node);
}

Menu PageMenus::snapshot(std::string_view owner_label, const std::shared_ptr<PageMenuNode>& menu) {
    // The owner's label is copied because the callback outlives the view passed in. The node is
    // looked up at click time, so the click acts on its present state and not on the one in the
    // snapshot.
    return Menu::make(page_menu_entries(*menu), [weak = weak_from_this(), owner = std::string(owner_label),
                                                 root = std::weak_ptr<PageMenuNode>(menu)](
                                                    const MenuItem& item, const std::string& window_label) {
        auto self = weak.lock();
        auto shown = root.lock();
        // An item no menu holds any more is clicked no more.
        if (auto node = self && shown ? shown->find_serial(item.tag()) : nullptr)
            self->activated(owner, *node, window_label);
    });
}

void PageMenus::activated(const std::string& owner, PageMenuNode& node, const std::string& window_label) {
    if (node.kind() == PageMenuKind::Predefined) {
        // A click that comes with no window label runs the action on the owner instead.
        if (m_display)
            (void)m_display->run_predefined(node.predefined, window_label.empty() ? owner : window_label);
        return;
    }
    if (node.kind() == PageMenuKind::Check) {
        // Flipped before the event goes out, so the new state is already set when the page is
        // told. The snapshots are immutable, so changed has to publish new ones for the tick to
        // show everywhere.
        node.checked = !node.checked;
        changed(node);
    }
    if (auto events = m_events.lock())
        (void)events->emit_to(EventTarget{EventTarget::Kind::Webview, owner}, menu_click_event,
                              {{"id", node.id()}});
}

// A menu that has already gone counts as success with nothing shown.
Result<void> PageMenus::publish(const Place& place) {
    auto menu = place.node.lock();
    if (!menu)
        return {};
    if (place.kind == Place::Kind::StatusItem) {
        if (!m_status_items)
            return fail_message("status items are not available");
        return m_status_items->set_status_item_menu(place.key, snapshot(place.owner, menu));
    }
    if (!m_display)
        return fail_message("menus cannot be shown on this system");
    return m_display->set_window_menu(place.key, snapshot(place.owner, menu));
}

void PageMenus::withdraw(const Place& place) {
    // The place may have gone on its own (a removed status item, a closed window): nothing to take back.
    if (place.kind == Place::Kind::StatusItem) {
        if (m_status_items)
            (void)m_status_items->set_status_item_menu(place.key, std::nullopt);
    } else if (m_display) {
        (void)m_display->set_window_menu(place.key, std::nullopt);
    }
}

void PageMenus::track(Place place) {
    // Kind and key together name a place, so a status item and a window may both be called "main".
    // A new menu replaces the record of the old one there.
    std::erase_if(m_places,
                  [&](const Place& held) { return held.kind == place.kind && held.key == place.key; });
    m_places.push_back(std::move(place));
}

Result<void> PageMenus::set_status_item_menu(const std::string& status_id, std::string_view owner_label,
                                             const std::shared_ptr<PageMenuNode>& menu, bool publish_now) {
    if (!menu) {
        forget_status_item(status_id);
        if (!m_status_items)
            return fail_message("status items are not available");
        return m_status_items->set_status_item_menu(status_id, std::nullopt);
    }
    Place place{Place::Kind::StatusItem, status_id, std::string(owner_label), menu.get(), menu};
    // Published before it is tracked: if showing fails, the place keeps its earlier record and
    // goes on following the menu it had.
    if (publish_now)
        if (auto shown = publish(place); !shown)
            return shown;
    track(std::move(place));
    return {};
}

// Only drops the record and calls no backend, unlike withdraw.
void PageMenus::forget_status_item(const std::string& status_id) {
    std::erase_if(m_places, [&](const Place& place) {
        return place.kind == Place::Kind::StatusItem && place.key == status_id;
    });
}

Result<void> PageMenus::set_window_menu(const std::string& window_label, std::string_view owner_label,
                                        const std::shared_ptr<PageMenuNode>& menu) {
    Place place{Place::Kind::Window, window_label, std::string(owner_label), menu.get(), menu};
    if (auto shown = publish(place); !shown)
        return shown;
    track(std::move(place));
    return {};
}

void PageMenus::changed(const PageMenuNode& node) {
    // Has to come before publishing, or the new snapshots would be built from the old cached
    // entries. A place that fails to update does not stop the others.
    node.touch();
    // Publishing reaches the backends, which call nothing back here: the list stays as it is meanwhile.
    std::erase_if(m_places, [](const Place& place) { return place.node.expired(); });
    for (const Place& place : m_places)
        if (auto menu = place.node.lock(); menu && node.held_by(*menu))
            (void)publish(place);
}

// Runs inside the menu's destructor, when the weak pointers to it have expired, so places are
// matched by the raw address, which is only compared. They are copied out and erased first, so
// m_places no longer lists them when the backends are called.
void PageMenus::gone(const PageMenuNode& menu) {
    std::vector<Place> left;
    std::erase_if(m_places, [&](const Place& place) {
        if (place.menu != &menu)
            return false;
        left.push_back(place);
        return true;
    });
    for (const Place& place : left)
        withdraw(place);
}

} // namespace zs
