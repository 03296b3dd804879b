#pragma once
// How a backend makes menu entries and menus: it may refuse an entry or a menu it cannot show. Safe from
// any thread.

#include "platform/services/menu/menu.hpp"

#include <string_view>
#include <vector>

namespace zs {

class MenuService {
public:
    static constexpr std::string_view service_name = "menu";

    virtual ~MenuService() = default;

    virtual Result<MenuItem> create_menu_item(MenuItemOptions options) = 0;
    virtual Result<MenuItem> create_separator() = 0;
    virtual Result<Menu> create_menu(std::vector<MenuItem> items) = 0;
};

} // namespace zs
