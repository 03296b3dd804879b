#pragma once
// Where page menus reach the status items. The tray sits above menus (its items carry them), so menus see
// the status items only through this, which the status-item service provides. Safe from any thread.

#include "platform/core/error.hpp"
#include "platform/services/menu/menu.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace zs {

class StatusItemMenus {
public:
    static constexpr std::string_view service_name = "status item menus";

    virtual ~StatusItemMenus() = default;

    // Shows `menu` on the status item `id` from now on, in place of any; none takes its menu away. Fails
    // for an id no status item has.
    virtual Result<void> set_status_item_menu(const std::string& id, std::optional<Menu> menu) = 0;
};

} // namespace zs
