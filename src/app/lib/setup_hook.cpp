/*
 * Takes the program from a freshly created "main" to its first visible state: the tray comes
 * first, then the clearing task, then the choice between "main" and the setup window. The steps
 * arrive as functions in SetupSteps, and the one-argument overload supplies the program's own.
 */
#include "app/lib/setup_hook.hpp"

#include "app/cache/auto_clear.hpp"
#include "app/main_window/main_window.hpp"
#include "app/setup/setup.hpp"
#include "app/tray/tray.hpp"
#include "platform/core/logger.hpp"
#include "platform/services/window/window_handle.hpp"

namespace app::lib {

SetupSteps SetupSteps::program() {
    return SetupSteps{
        .setup_tray = app::tray::setup_tray,
        .auto_clear_task = app::cache::start_auto_clear_scheduler,
        .is_setup_complete = app::setup::is_setup_complete,
        .show_setup_window = app::setup::show_setup_window,
    };
}

zs::Result<void> setup_hook(const zs::AppHandle& app) {
    static const SetupSteps steps = SetupSteps::program();
    return setup_hook(app, steps);
}

zs::Result<void> setup_hook(const zs::AppHandle& app, const SetupSteps& steps) {
    if (auto tray = steps.setup_tray(app); !tray)
        return zs::fail(tray.error());

    // The task is detached and can outlive this call, so the lambda holds its own copies of the
    // function and the handle.
    if (steps.auto_clear_task)
        app.spawn([task = steps.auto_clear_task, app] { task(app); });

    const bool done = steps.is_setup_complete(app);

    if (auto main = zs::get_window(app, main_window::kMainWindow)) {
        (void)main->center();
        (void)main->on_window_event(
            [main = *main](zs::WindowEvent& event) { main_window::handle_main_window_event(main, event); });
        if (done)
            return {};
        (void)main->hide();
    } else if (done) {
        return {};
    }

    auto shown = steps.show_setup_window(app);
    if (!shown) {
        // "main" may have been hidden above, so it is shown again rather than leaving the user
        // without a window; the hook still succeeds.
        zs::log::error("app_lib", "Failed to show setup window: " + shown.error().message());
        if (auto main = zs::get_window(app, main_window::kMainWindow))
            (void)main->show();
    }
    return {};
}

} // namespace app::lib
