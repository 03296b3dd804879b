/*
 * Keeps the launch-at-login state in one flag. An operation with an injected error returns it
 * before touching the flag, and does so until the test clears it.
 */
#include "support/fake_autostart.hpp"

namespace zs::testing {

Result<bool> FakeAutostart::is_enabled() {
    if (fail_is_enabled)
        return fail(*fail_is_enabled);
    return enabled;
}

Result<void> FakeAutostart::enable() {
    if (fail_enable)
        return fail(*fail_enable);
    if (enable_has_effect)
        enabled = true;
    return {};
}

Result<void> FakeAutostart::disable() {
    if (fail_disable)
        return fail(*fail_disable);
    enabled = false;
    return {};
}

} // namespace zs::testing
