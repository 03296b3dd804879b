/*
 * Clears the HTTP cache for the tray menu; its caller gets no result, so a failure is only logged.
 */
#include "app/cache/http_cache.hpp"
#include "app/tray/tray.hpp"
#include "platform/core/logger.hpp"

namespace app::tray {

void clear_cache_task(zs::AppHandle app) {
    if (auto cleared = app::cache::clear_http_cache_only_inner(app); !cleared)
        zs::log::error("app_lib::tray", "Tray cache clear failed: " + cleared.error().message());
}

} // namespace app::tray
