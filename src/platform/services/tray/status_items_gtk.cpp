/*
 * Keeps the application's status items and decides for each whether it shows through the session
 * bus or as an X icon. Building an item exports it on the bus, or goes straight to host_changed
 * when there is no bus; later calls of host_changed follow the watcher. The item's `shown` options
 * are the common source for both forms, so a change is applied there before either form is
 * updated. Clicks and menu activations come back through callbacks that hold raw pointers to this
 * object, which therefore has to outlive its items.
 */
#include "platform/services/tray/status_items_gtk.hpp"

#include "platform/core/logger.hpp"
#include "platform/runtime/app_handle.hpp"
#include "platform/services/menu/menu_widgets_gtk.hpp"
#include "platform/services/tray/dbus_menu_gtk.hpp"
#include "platform/services/tray/status_item_sni_gtk.hpp"
#include "platform/services/tray/status_item_xembed_gtk.hpp"
#include "platform/services/tray/tray.hpp"

#include <algorithm>
#include <gio/gio.h>

namespace zs::gtk {

// One status item with whatever forms it has at the moment. It lives behind a unique_ptr because
// the bus callbacks keep its address, which must not move when the vector grows. Members go in
// reverse order, so the X icon and the bus item are gone before the menu object that the bus item
// points to.
struct StatusItems::Item {
    std::string id;
    std::string path;  // the object path on the session bus, if any
    std::string name;  // the X icon window's class, unique in the session
    TrayOptions shown; // what it shows; its handlers are the registry's
    std::unique_ptr<DbusMenu> menu;
    std::unique_ptr<SniItem> sni;
    std::unique_ptr<XEmbedIcon> xembed; // made when no watcher holds the item
    bool held = false;                  // a watcher holds the item
};

StatusItems::StatusItems(std::weak_ptr<Services> application, std::string application_id,
                         std::string application_name)
    : m_application(std::move(application)), m_application_id(std::move(application_id)),
      m_application_name(std::move(application_name)) {}

// Defaulted here because Item is a complete type only in this file, and destroying the vector
// needs that.
StatusItems::~StatusItems() = default;

GDBusConnection* StatusItems::session_bus() {
    if (!m_bus_looked_up) {
        // Set before the attempt, so a failure is remembered too: the blocking lookup runs once,
        // and a bus that starts later is not noticed.
        m_bus_looked_up = true;
        GErrorPtr error;
        m_bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
        if (error)
            log::debug("zs::tray",
                       std::string("no session bus, status items use the X tray: ") + error->message);
    }
    return m_bus.get();
}

Result<std::string> StatusItems::build(TrayOptions options) {
    // The id is only reserved here: it is released if the export fails and committed once the item
    // exists.
    auto id = m_registry.reserve(options.id);
    if (!id)
        return id;
    auto item = std::make_unique<Item>();
    item->id = *id;
    // With application id `demo` and item id `main` this gives `demo-main`, used both as the bus
    // item's id and as the X icon's name.
    item->name = m_application_id + "-" + *id;
    // The handlers are taken out before the options move into the item, since the registry is to
    // own them.
    MenuEventHandler on_menu_event = std::move(options.on_menu_event);
    TrayIconEventHandler on_icon_event = std::move(options.on_icon_event);
    item->shown = std::move(options);
    const TrayOptions& shown = item->shown;

    if (GDBusConnection* bus = session_bus()) {
        // Unique in the process: every application here shares the one session bus connection.
        static unsigned next_path = 1;
        // The first item gets `/StatusItem/1` with its menu at `/StatusItem/1/Menu`, the second
        // `/StatusItem/2`.
        const std::string path = "/StatusItem/" + std::to_string(next_path++);
        item->path = path;
        std::optional<std::string> menu_path;
        if (shown.menu) {
            menu_path = path + "/Menu";
            item->menu = std::make_unique<DbusMenu>(*menu_path, *shown.menu, route_of(*shown.menu));
        }
        // Stays valid when the unique_ptr moves into m_items: only the pointer moves, not the
        // Item.
        Item* raw = item.get();
        auto sni = SniItem::create(
            bus, path,
            SniProperties{.id = item->name,
                          .title = shown.title.value_or(m_application_name),
                          .image = shown.image,
                          .tooltip = shown.tooltip,
                          .item_is_menu = shown.show_menu_on_left_click,
                          .menu_object_path = menu_path,
                          .passive = !shown.visible},
            SniItem::Callbacks{.on_icon_event =
                                   [this, raw](TrayIconEvent event) {
                                       event.id = raw->id;
                                       dispatch_icon_event(std::move(event));
                                   },
                               .on_host_changed = [this, raw](bool held) { host_changed(*raw, held); }});
        if (!sni) {
            // Gives the id back so that a later build can take it. The item and its exported menu
            // go when this returns.
            m_registry.release(*id);
            return fail(sni.error());
        }
        item->sni = std::move(*sni);
    } else {
        // Without a bus no watcher will ever report, so the item is treated as not held from the
        // start.
        host_changed(*item, false);
    }
    // The handlers reach the registry only after the export has succeeded, so a failed build
    // leaves none behind.
    m_registry.commit(*id, std::move(on_menu_event), std::move(on_icon_event));
    m_items.push_back(std::move(item));
    return id;
}

StatusItems::Item* StatusItems::find(const std::string& id) {
    auto found = std::ranges::find_if(m_items, [&](const auto& item) { return item->id == id; });
    return found == m_items.end() ? nullptr : found->get();
}

Result<void> StatusItems::change(const std::string& id, TrayChange change) {
    Item* item = find(id);
    if (!item)
        return fail_message("no tray icon has the id `" + id + "`");
    const bool anything = change.image || change.tooltip || change.title || change.visible ||
                          change.remove_menu || change.show_menu_on_left_click || change.menu;
    if (!anything)
        return {};
    // Copied before apply overwrites it: the X menu is changed in place and needs the old menu to
    // compare with the new one.
    const std::optional<Menu> shown = item->shown.menu;
    apply(item->shown, change);
    if (item->sni) {
        SniProperties properties = item->sni->properties();
        properties.image = item->shown.image;
        properties.tooltip = item->shown.tooltip;
        properties.title = item->shown.title.value_or(m_application_name);
        properties.item_is_menu = item->shown.show_menu_on_left_click;
        properties.passive = !item->shown.visible;
        // An item without a menu that gets one goes from false to true, which counts as a changed
        // path. Replacing one menu by another keeps the path, true on both sides, and needs no
        // such signal.
        const bool had_menu = properties.menu_object_path.has_value();
        if (change.remove_menu)
            properties.menu_object_path = std::nullopt;
        if (change.menu)
            properties.menu_object_path = item->path + "/Menu";
        // The protocol has no signal for a new menu path: hosts read every property again on any of the
        // item's signals, so a menu that comes or goes is told as a new title.
        const bool menu_path_changed = had_menu != properties.menu_object_path.has_value();
        // The menu object has to exist before update tells hosts of its path. In the same way a
        // removed menu is dropped only after update, when the item no longer names it.
        if (change.menu)
            show_menu(*item, *change.menu);
        item->sni->update(std::move(properties), change.image.has_value(), change.tooltip.has_value(),
                          change.title.has_value() || menu_path_changed, change.visible.has_value());
        if (change.remove_menu)
            item->menu.reset();
    }
    // A menu that changed alone changes in place; otherwise the X tray icon is made again from the new
    // settings: it has no setters for a left click.
    const bool menu_alone = change.menu && shown && !change.image && !change.tooltip && !change.title &&
                            !change.visible && !change.remove_menu && !change.show_menu_on_left_click;
    // In-place change needs an old menu, so a first menu does not count as a change of the menu
    // alone and takes the other branch.
    if (item->xembed && menu_alone) {
        item->xembed->change_menu(*shown, *change.menu, route_of(*change.menu));
    } else if (item->xembed) {
        // Dropped first, because host_changed would only show an existing icon again with its old
        // settings. The stored `held` repeats the watcher's last answer.
        item->xembed.reset();
        host_changed(*item, item->held);
    }
    return {};
}

Result<void> StatusItems::remove(const std::string& id) {
    auto found = std::ranges::find_if(m_items, [&](const auto& item) { return item->id == id; });
    if (found == m_items.end())
        return fail_message("no tray icon has the id `" + id + "`");
    // Unexported and off the X tray before the id may be taken again.
    std::unique_ptr<Item> gone = std::move(*found);
    // The slot is already empty after the move, so erasing it destroys no item; `gone` decides
    // when that happens.
    m_items.erase(found);
    gone.reset();
    m_registry.forget(id);
    return {};
}

// Switches between the two forms. When a watcher takes the item, the X icon is hidden but kept;
// when the watcher vanishes, that same icon is shown again. Only an item without an X icon gets a
// new one, and a hidden item gets none.
void StatusItems::host_changed(Item& item, bool held) {
    // Recorded even when nothing is shown, because change reads it when it makes the X icon again.
    item.held = held;
    if (held || !item.shown.visible) {
        if (item.xembed)
            item.xembed->set_visible(false);
        return;
    }
    if (item.xembed) {
        item.xembed->set_visible(true);
        return;
    }
    item.xembed = std::make_unique<XEmbedIcon>(
        XEmbedIcon::Settings{.name = item.name,
                             .title = item.shown.title.value_or(m_application_name),
                             .image = item.shown.image,
                             .tooltip = item.shown.tooltip,
                             .menu = item.shown.menu,
                             .menu_on_left_click = item.shown.show_menu_on_left_click},
        XEmbedIcon::Callbacks{.on_icon_event =
                                  [this, id = item.id](TrayIconEvent event) {
                                      // XEmbedIcon knows no item id and leaves it out of its
                                      // events, so it is filled in here for the registry.
                                      event.id = id;
                                      dispatch_icon_event(std::move(event));
                                  },
                              .on_menu_item = item.shown.menu ? route_of(*item.shown.menu) : nullptr});
}

// A menu with its own listener gets a callback holding a copy of that listener, which bypasses the
// registry and does not need `menu` to live on. Other menus go by entry id to the application-wide
// handlers.
std::function<void(const MenuItem&)> StatusItems::route_of(const Menu& menu) {
    if (menu.on_activate())
        return [on_activate = menu.on_activate()](const MenuItem& entry) {
            activate_later(on_activate, entry, std::string());
        };
    return [this](const MenuItem& entry) { dispatch_menu_event(entry.id()); };
}

// Needs the item's bus path, so change calls it only for an item that was exported.
void StatusItems::show_menu(Item& item, const Menu& menu) {
    // The same object path again: hosts that hold it read the new layout.
    if (item.menu)
        item.menu->set_menu(menu, route_of(menu));
    else
        item.menu = std::make_unique<DbusMenu>(item.path + "/Menu", menu, route_of(menu));
}

// The weak pointer keeps items from holding the application alive. Once it is gone, the event is
// dropped.
void StatusItems::dispatch_menu_event(const std::string& item_id) {
    if (auto application = m_application.lock())
        m_registry.dispatch_menu_event(AppHandle(application), MenuEvent{item_id});
}

// The handler gets a fresh handle made from the event's id, so the caller must have set the id
// first.
void StatusItems::dispatch_icon_event(TrayIconEvent event) {
    if (auto application = m_application.lock())
        m_registry.dispatch_icon_event(TrayIcon(AppHandle(application), event.id), event);
}

} // namespace zs::gtk
