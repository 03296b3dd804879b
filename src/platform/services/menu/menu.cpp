/*
 * Builds menu entries and menus as shared constant data, by two routes: the create functions and
 * separator ask the application's MenuService and pass its result on, while the make functions
 * build the value directly and report no failure. make_separator and Menu::make draw their ids
 * from fresh_platform_id.
 */
#include "platform/services/menu/menu.hpp"

#include "platform/runtime/app_handle.hpp"
#include "platform/services/menu/menu_service.hpp"

#include <atomic>

namespace zs {

// fetch_add returns the value before the addition, so the first id is zs-1, and concurrent callers
// get different numbers.
std::string fresh_platform_id() {
    static std::atomic<unsigned long long> next{1};
    return "zs-" + std::to_string(next.fetch_add(1));
}

Result<MenuItem> MenuItem::create(const AppHandle& app, MenuItemOptions options) {
    return app.services().get<MenuService>().create_menu_item(std::move(options));
}

Result<MenuItem> MenuItem::separator(const AppHandle& app) {
    return app.services().get<MenuService>().create_separator();
}

MenuItem MenuItem::make_text(MenuItemOptions options) {
    return MenuItem(std::make_shared<const Data>(Data{Kind::Text, std::move(options), {}}));
}

MenuItem MenuItem::make_separator() {
    return MenuItem(
        std::make_shared<const Data>(Data{Kind::Separator, MenuItemOptions{.id = fresh_platform_id()}, {}}));
}

MenuItem MenuItem::make(Kind kind, MenuItemOptions options, std::vector<MenuItem> children) {
    // Children given for another kind are dropped, so only a submenu can hold entries.
    if (kind != Kind::Submenu)
        children.clear();
    return MenuItem(std::make_shared<const Data>(Data{kind, std::move(options), std::move(children)}));
}

Result<Menu> Menu::create(const AppHandle& app, std::vector<MenuItem> items) {
    return app.services().get<MenuService>().create_menu(std::move(items));
}

Menu Menu::make(std::vector<MenuItem> items, MenuActivation on_activate) {
    return Menu(
        std::make_shared<const Data>(Data{fresh_platform_id(), std::move(items), std::move(on_activate)}));
}

} // namespace zs
