#pragma once
// Status items (tray icons) as a backend shows them. Building one registers its handlers with the
// application and gives its id; it then stays until it is removed or the process ends. A backend without
// status items provides no such service. Safe from any thread.

#include "platform/services/menu/status_item_menus.hpp"
#include "platform/services/tray/status_item.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace zs {

// What changes of a built status item; what is left unset stays as it is.
struct TrayChange {
    std::optional<std::optional<RgbaImage>> image = std::nullopt; // an inner none: no image
    std::optional<std::optional<std::string>> tooltip = std::nullopt;
    std::optional<std::string> title = std::nullopt;
    std::optional<bool> visible = std::nullopt;
    bool remove_menu = false;
    std::optional<bool> show_menu_on_left_click = std::nullopt;
    std::optional<Menu> menu = std::nullopt; // shown from now on, in place of any
};

// Applies what `change` sets to the status item's `options`; a backend shows the result.
void apply(TrayOptions& options, const TrayChange& change);

class StatusItemService : public StatusItemMenus {
public:
    static constexpr std::string_view service_name = "status item";

    virtual ~StatusItemService() = default;

    virtual Result<std::string> build_tray(TrayOptions options) = 0;
    // Fails for an id no status item has.
    virtual Result<void> change_tray(const std::string& id, TrayChange change) = 0;
    // Takes the status item off the desktop and drops its handlers; its id is free again. Fails for an id
    // no status item has.
    virtual Result<void> remove_tray(const std::string& id) = 0;

    Result<void> set_status_item_menu(const std::string& id, std::optional<Menu> menu) final {
        return change_tray(id, menu ? TrayChange{.menu = std::move(menu)} : TrayChange{.remove_menu = true});
    }
};

} // namespace zs
