/*
 * Turns clicks on the tray icon and choices in its menu into actions. Revealing the window and
 * quitting are done within the handler, while clearing the cache is handed to a spawned task so
 * that the menu does not wait for it.
 */
#include "app/tray/tray.hpp"

#include "app/main_window/main_window.hpp"
#include "platform/core/logger.hpp"

namespace app::tray {

using app::main_window::reveal_main_window;

void handle_tray_icon_event(const zs::TrayIcon& tray, const zs::TrayIconEvent& event) {
    if (event.kind != zs::TrayIconEvent::Kind::Click || event.button != zs::MouseButton::Left ||
        event.button_state != zs::MouseButtonState::Up)
        return;
    reveal_main_window(tray.app_handle());
}

void handle_tray_menu_event(const zs::AppHandle& app, const zs::MenuEvent& event) {
    if (event.id == kShowItem) {
        reveal_main_window(app);
    } else if (event.id == kQuitItem) {
        // If the exit request fails, the process is ended directly, so "Quit" still works.
        if (auto requested = app.exit(0); !requested) {
            zs::log::error("zs::app", "failed to exit: " + requested.error().message());
            app.end_process(0);
        }
    } else if (event.id == kClearCacheItem) {
        app.spawn([app] { clear_cache_task(app); });
    }
}

} // namespace app::tray
