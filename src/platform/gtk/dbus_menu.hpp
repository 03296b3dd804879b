#pragma once
// A menu exported on the session bus over the dbusmenu protocol, for status item hosts to draw. The
// activation of an item is reported by its id. Main thread only.

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/services/menu/menu.hpp"

#include <functional>
#include <string>

typedef struct _DbusmenuServer DbusmenuServer;

namespace zs::gtk {

class DbusMenu {
public:
    using OnActivate = std::function<void(const std::string& id)>;

    // Exports `menu` at `object_path` on the session bus.
    DbusMenu(const std::string& object_path, const Menu& menu, OnActivate on_activate);
    DbusMenu(const DbusMenu&) = delete;
    DbusMenu& operator=(const DbusMenu&) = delete;

private:
    GObjectPtr<DbusmenuServer> m_server;
};

} // namespace zs::gtk
