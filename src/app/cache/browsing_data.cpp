#include "app/cache/browsing_data.hpp"
#include "platform/services/webview/web_view_service.hpp"
#include "platform/services/window/window_handle.hpp"

namespace app::cache {

zs::Result<void> clear_all_browsing_data(const zs::AppHandle& app) {
    auto main_window = zs::get_window(app, "main");
    auto web_views = app.service<zs::WebViewService>();
    if (!main_window || !web_views)
        return zs::fail_message("Main window not found");
    // Queuing is the only step that can fail, and only once the event loop has stopped taking messages.
    if (!web_views->clear_all_browsing_data(main_window->label()))
        return zs::fail_message("runtime error: failed to send message to the webview");
    return {};
}

} // namespace app::cache
