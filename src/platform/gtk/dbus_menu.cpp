/*
 * Turns a menu into a tree of dbusmenu entries and hands its root to a server that exports it. The
 * tree is one level deep, and nothing changes it after construction, so a changed menu needs a new
 * object. An activation travels from the entry's signal to the callback with the id stored beside
 * it.
 */
#include "platform/gtk/dbus_menu.hpp"

#include "platform/gtk/status_item_format.hpp"

#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/server.h>

namespace zs::gtk {

namespace {

struct Activation {
    DbusMenu::OnActivate on_activate;
    std::string id;
};

void on_item_activated(DbusmenuMenuitem*, guint, void* data) {
    const auto* activation = static_cast<Activation*>(data);
    activation->on_activate(activation->id);
}

GObjectPtr<DbusmenuMenuitem> entry_for(const MenuItem& item, const DbusMenu::OnActivate& on_activate) {
    auto entry = GObjectPtr<DbusmenuMenuitem>::adopt(dbusmenu_menuitem_new());
    if (item.kind() == MenuItem::Kind::Separator) {
        dbusmenu_menuitem_property_set(entry.get(), DBUSMENU_MENUITEM_PROP_TYPE,
                                       DBUSMENU_CLIENT_TYPES_SEPARATOR);
        // Returned before any handler is connected, so a separator never reports an activation.
        return entry;
    }
    dbusmenu_menuitem_property_set(entry.get(), DBUSMENU_MENUITEM_PROP_LABEL,
                                   escape_mnemonics(item.text()).c_str());
    dbusmenu_menuitem_property_set_bool(entry.get(), DBUSMENU_MENUITEM_PROP_ENABLED, item.enabled());
    // The signal connection owns the Activation and deletes it when the entry goes, so the entry
    // depends on neither the caller's callback nor the menu item.
    g_signal_connect_data(
        entry.get(), DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_item_activated),
        new Activation{on_activate, item.id()},
        [](void* data, GClosure*) { delete static_cast<Activation*>(data); }, GConnectFlags{});
    return entry;
}

} // namespace

DbusMenu::DbusMenu(const std::string& object_path, const Menu& menu, OnActivate on_activate)
    : m_server(GObjectPtr<DbusmenuServer>::adopt(dbusmenu_server_new(object_path.c_str()))) {
    auto root = GObjectPtr<DbusmenuMenuitem>::adopt(dbusmenu_menuitem_new());
    // Appending takes a reference, so the temporary handle may drop its own.
    for (const MenuItem& item : menu.items())
        dbusmenu_menuitem_child_append(root.get(), entry_for(item, on_activate).get());
    dbusmenu_server_set_root(m_server.get(), root.get());
}

} // namespace zs::gtk
