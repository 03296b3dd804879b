#include "app/setup/setup.hpp"
#include "platform/services/autostart/autostart_service.hpp"

namespace app::setup {

namespace {

// The state read back after a change, so the caller learns the outcome and the current state at once.
zs::Result<bool> read_back_after(zs::Result<void> change, zs::AutostartService& service) {
    if (!change)
        return zs::fail(change.error());
    return service.is_enabled();
}

} // namespace

zs::Result<bool> setup_check_autostart(const zs::AppHandle& app) {
    return zs::autostart(app).is_enabled();
}

zs::Result<bool> setup_enable_autostart(const zs::AppHandle& app) {
    auto& service = zs::autostart(app);
    return read_back_after(service.enable(), service);
}

zs::Result<bool> setup_disable_autostart(const zs::AppHandle& app) {
    auto& service = zs::autostart(app);
    return read_back_after(service.disable(), service);
}

} // namespace app::setup
