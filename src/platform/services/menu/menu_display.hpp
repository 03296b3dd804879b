#pragma once
// Where a backend shows menus besides status items: a window's menu bar and a pop-up in a window, and what
// the default menu's predefined items run. A backend without windows provides none. Main thread only.

#include "platform/core/error.hpp"
#include "platform/services/menu/menu.hpp"

#include <optional>
#include <string_view>

namespace zs {

class MenuDisplay {
public:
    static constexpr std::string_view service_name = "menu display";

    virtual ~MenuDisplay() = default;

    // Whether a window has the label, so a menu can be meant for it.
    virtual bool has_window(std::string_view window_label) const = 0;

    // The window shows `menu` as its menu bar; none: the bar it had of its own (the default menu on the
    // window that carries it, no bar elsewhere). Fails for a label no window has.
    virtual Result<void> set_window_menu(std::string_view window_label, const std::optional<Menu>& menu) = 0;
    // Opens `menu` at the pointer, in the window. Fails for a label no window has, or a window not shown.
    virtual Result<void> popup(std::string_view window_label, const Menu& menu) = 0;
    // Runs what the default menu's item runs, for the window (Close Window closes it). Items with no
    // counterpart here do nothing.
    virtual Result<void> run_predefined(PredefinedItem item, std::string_view window_label) = 0;
};

} // namespace zs
