#pragma once
// The default application menu as Linux shows it, shared by the menu bar of "main" and the page's
// create_default: the product's menu (About, Hide, Quit), File, Edit, View, Window (Minimize, Maximize,
// Close Window) and Help, which holds About as the desktop's own Help menus do. Services and Hide Others
// have no counterpart here and are left out. Safe from any thread.

#include "platform/services/menu/menu.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace zs {

struct DefaultSubmenu {
    std::string text; // its first character is the submenu's access key
    std::vector<PredefinedItem> items;
};

std::vector<DefaultSubmenu> default_menu(std::string_view product);

} // namespace zs
