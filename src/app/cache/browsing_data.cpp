#include "app/cache/browsing_data.hpp"

namespace app::cache {

zs::Result<void> clear_all_browsing_data(const zs::AppHandle& app) {
    auto main_window = app.get_window("main");
    if (!main_window)
        return zs::fail_message("Main window not found");
    // Queuing is the only step that can fail, and only once the event loop has stopped taking messages.
    if (!main_window->clear_all_browsing_data())
        return zs::fail_message("runtime error: failed to send message to the webview");
    return {};
}

} // namespace app::cache
