#pragma once
// The one-time set-up step, run on the main thread right after "main" has been created: the tray, the
// automatic clearing task, the place and close behaviour of "main", and first-run setup.

#include "platform/core/error.hpp"
#include "platform/runtime/app_handle.hpp"

#include <functional>

namespace app::lib {

// The steps the hook takes from the tray, cache and setup modules.
struct SetupSteps {
    std::function<zs::Result<void>(const zs::AppHandle&)> setup_tray;
    // The body of the automatic clearing task, spawned detached on the task pool; none: not started.
    std::function<void(zs::AppHandle)> auto_clear_task;
    std::function<bool(const zs::AppHandle&)> is_setup_complete;
    std::function<zs::Result<void>(const zs::AppHandle&)> show_setup_window;

    // The program's own modules.
    static SetupSteps program();
};

// Fails only when the tray cannot be built, with the tray's error unchanged.
zs::Result<void> setup_hook(const zs::AppHandle& app);
zs::Result<void> setup_hook(const zs::AppHandle& app, const SetupSteps& steps);

} // namespace app::lib
