#pragma once
// The program's own tray: a status item with the default window icon, the tooltip "Zelk Solen" and a
// menu of "show", "clear_cache" and "quit", and the handlers of its icon and menu.

#include "platform/core/error.hpp"
#include "platform/runtime/app_handle.hpp"
#include "platform/services/tray/tray.hpp"

#include <string_view>

namespace app::tray {

inline constexpr std::string_view kShowItem = "show";
inline constexpr std::string_view kClearCacheItem = "clear_cache";
inline constexpr std::string_view kQuitItem = "quit";

// Builds the tray and attaches both handlers; main thread, once. Fails with the error of the first
// platform step that fails, unchanged. An absent or unusable default window icon is no failure.
zs::Result<void> setup_tray(const zs::AppHandle& app);

// A left-button release reveals "main"; every other icon event does nothing.
void handle_tray_icon_event(const zs::TrayIcon& tray, const zs::TrayIconEvent& event);

// Application-wide, by exact id: "show" reveals "main", "clear_cache" starts clear_cache_task on the task
// pool, "quit" asks for an exit with status 0. Any other id does nothing.
void handle_tray_menu_event(const zs::AppHandle& app, const zs::MenuEvent& event);

// Empties the HTTP cache once; a failure is logged as "Tray cache clear failed: <error>".
void clear_cache_task(zs::AppHandle app);

} // namespace app::tray
