/*
 * Creates the tray's menu items, joins them into a menu and builds the icon with its handlers
 * attached. The ids given to the items here are the ones handle_tray_menu_event compares against,
 * so both sides use the same constants. Every creation step can fail, and the first failure is
 * returned before the next step starts.
 */
#include "app/tray/tray.hpp"

#include <string>

namespace app::tray {

namespace {
zs::MenuItemOptions plain_item(std::string_view id, std::string text) {
    return {.id = std::string(id), .text = std::move(text), .enabled = true, .accelerator = std::nullopt};
}
} // namespace

zs::Result<void> setup_tray(const zs::AppHandle& app) {
    // Items first, separators after them; the menu shows them interleaved.
    auto show = zs::MenuItem::create(app, plain_item(kShowItem, "Show Zelk Solen"));
    if (!show)
        return zs::fail(show.error());
    auto clear_cache = zs::MenuItem::create(app, plain_item(kClearCacheItem, "Clear Cache"));
    if (!clear_cache)
        return zs::fail(clear_cache.error());
    auto quit = zs::MenuItem::create(app, plain_item(kQuitItem, "Quit"));
    if (!quit)
        return zs::fail(quit.error());
    auto first_separator = zs::MenuItem::separator(app);
    if (!first_separator)
        return zs::fail(first_separator.error());
    auto second_separator = zs::MenuItem::separator(app);
    if (!second_separator)
        return zs::fail(second_separator.error());
    // Display order, top to bottom; it is independent of the order in which the items were
    // created.
    auto menu = zs::Menu::create(app, {*show, *first_separator, *clear_cache, *second_separator, *quit});
    if (!menu)
        return zs::fail(menu.error());

    zs::TrayIconBuilder builder;
    if (auto icon = app.default_window_icon())
        builder.icon(*icon);
    // The left click must not open the menu, because handle_tray_icon_event uses it to reveal the
    // main window.
    builder.tooltip("Zelk Solen")
        .menu(*menu)
        .show_menu_on_left_click(false)
        .on_menu_event(handle_tray_menu_event)
        .on_tray_icon_event(handle_tray_icon_event);
    if (auto tray = builder.build(app); !tray)
        return zs::fail(tray.error());
    return {};
}

} // namespace app::tray
