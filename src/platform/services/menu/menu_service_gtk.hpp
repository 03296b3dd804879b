#pragma once
// Menus on Linux: dbusmenu and GTK menus show every entry and menu the platform can describe, so none is
// refused. Safe from any thread.

#include "platform/services/menu/menu_service.hpp"

namespace zs::gtk {

class GtkMenus final : public MenuService {
public:
    Result<MenuItem> create_menu_item(MenuItemOptions options) override;
    Result<MenuItem> create_separator() override;
    Result<Menu> create_menu(std::vector<MenuItem> items) override;
};

} // namespace zs::gtk
