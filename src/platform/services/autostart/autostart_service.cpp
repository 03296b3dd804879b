/*
 * Backs the launch-at-login service when nothing provides one: a single shared, stateless object
 * whose three operations return the same error, so callers can report a failure instead of
 * handling null.
 */
#include "platform/services/autostart/autostart_service.hpp"

namespace zs {

namespace {

class UnavailableAutostart final : public AutostartService {
public:
    Result<bool> is_enabled() override { return unavailable(); }
    Result<void> enable() override { return unavailable(); }
    Result<void> disable() override { return unavailable(); }

private:
    static std::unexpected<Error> unavailable() { return fail_message("launch at login is not available"); }
};

} // namespace

AutostartService& unavailable_autostart() {
    static UnavailableAutostart service;
    return service;
}

} // namespace zs
