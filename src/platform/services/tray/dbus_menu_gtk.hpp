#pragma once
// A menu exported on the session bus over the dbusmenu protocol, for status item hosts to draw: text, check
// and icon items, separators and submenus, with their shortcuts. The activation of an item is reported
// with the item. Main thread only.

#include "platform/glib/gobject_ptr.hpp"
#include "platform/services/menu/menu.hpp"

#include <cstdint>
#include <functional>
#include <string>

typedef struct _DbusmenuMenuitem DbusmenuMenuitem;
typedef struct _DbusmenuServer DbusmenuServer;

namespace zs::gtk {

class DbusMenu {
public:
    using OnActivate = std::function<void(const MenuItem& item)>;

    // Exports `menu` at `object_path` on the session bus.
    DbusMenu(const std::string& object_path, const Menu& menu, OnActivate on_activate);
    DbusMenu(const DbusMenu&) = delete;
    DbusMenu& operator=(const DbusMenu&) = delete;

    // Shows `menu` in place of the one shown, in place: an entry that stands where an entry of the same tag
    // and kind stood keeps its id (so a host that clicks it by its earlier id still reaches it) and the hosts
    // are told of its properties that changed alone; entries that come or go change their parent's layout.
    void set_menu(const Menu& menu, OnActivate on_activate);

private:
    GObjectPtr<DbusmenuServer> m_server;
    GObjectPtr<DbusmenuMenuitem> m_root;
    Menu m_shown;
    int m_next_id = 1;
};

} // namespace zs::gtk
