#include "app/setup/setup.hpp"
#include "platform/services/window/window_handle.hpp"

namespace app::setup {

namespace {

// Show, centre, focus: "main" comes back where the user will look for it, whatever it was before.
void bring_main_forward(const zs::AppHandle& app) {
    if (auto main = zs::get_window(app, "main")) {
        (void)main->show();
        (void)main->center();
        (void)main->set_focus();
    }
}

} // namespace

void handle_setup_window_event(const zs::AppHandle& app, const zs::WindowEvent& event) {
    // Quitting while the setup window is open has not walked the user through setup.
    if (event.kind() != zs::WindowEvent::Kind::Destroyed || event.cause() == zs::WindowEvent::Cause::AppExit)
        return;
    (void)mark_complete(app);
    bring_main_forward(app);
}

zs::Result<void> setup_complete_setup(const zs::AppHandle& app) {
    if (auto marked = mark_complete(app); !marked)
        return marked;
    auto setup = zs::get_window(app, window_label);
    if (!setup) {
        bring_main_forward(app);
        return {};
    }
    // A close is always queued: "main" comes forward behind it, so the setup window is gone first.
    (void)setup->close();
    (void)app.post([app] { bring_main_forward(app); });
    return {};
}

} // namespace app::setup
