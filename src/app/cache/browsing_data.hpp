#pragma once
// Clearing every kind of website data that the web view of window "main" keeps.

#include "platform/core/error.hpp"
#include "platform/runtime/app_handle.hpp"

namespace app::cache {

// Posts the request to "main"'s web view and returns once it is queued, before the data is gone.
// Fails with "Main window not found" without that window, and with "runtime error: failed to send message
// to the webview" when the event loop no longer takes messages. Meant for a task-pool thread: it never
// waits for the main thread.
zs::Result<void> clear_all_browsing_data(const zs::AppHandle& app);

} // namespace app::cache
