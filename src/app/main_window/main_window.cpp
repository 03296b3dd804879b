/*
 * Hides "main" when it is asked to close and reveals it again on a reopen or a second launch, both
 * through reveal_main_window.
 */
#include "app/main_window/main_window.hpp"
#include "platform/services/window/window_handle.hpp"

namespace app::main_window {

void reveal_main_window(const zs::AppHandle& app) {
    auto main = zs::get_window(app, kMainWindow);
    if (!main)
        return;
    (void)main->show();
    (void)main->unminimize();
    (void)main->set_focus();
}

void handle_main_window_event(const zs::WindowHandle& main, zs::WindowEvent& event) {
    if (event.kind() != zs::WindowEvent::Kind::CloseRequested)
        return;
    // Prevented first, so the window survives the request and can still be found by its label
    // later.
    event.prevent_close();
    (void)main.hide();
}

void handle_run_event(const zs::AppHandle& app, const zs::RunEvent& event) {
    if (event.kind == zs::RunEvent::Kind::Reopen && !event.has_visible_windows)
        reveal_main_window(app);
}

void handle_second_instance(const zs::AppHandle& app, std::vector<std::string>, std::string) {
    reveal_main_window(app);
}

} // namespace app::main_window
