/*
 * Hands each request straight to the factories of MenuItem and Menu, moving the arguments along
 * and adding no check.
 */
#include "platform/services/menu/menu_service_gtk.hpp"

namespace zs::gtk {

Result<MenuItem> GtkMenus::create_menu_item(MenuItemOptions options) {
    return MenuItem::make_text(std::move(options));
}

Result<MenuItem> GtkMenus::create_separator() {
    return MenuItem::make_separator();
}

Result<Menu> GtkMenus::create_menu(std::vector<MenuItem> items) {
    return Menu::make(std::move(items));
}

} // namespace zs::gtk
