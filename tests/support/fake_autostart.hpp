#pragma once
// Launch at login kept in memory; a failure can be injected for each operation.

#include "platform/services/autostart/autostart_service.hpp"

#include <optional>

namespace zs::testing {

class FakeAutostart final : public AutostartService {
public:
    Result<bool> is_enabled() override;
    Result<void> enable() override;
    Result<void> disable() override;

    bool enabled = false;
    bool enable_has_effect = true; // false: enable() succeeds but changes nothing
    std::optional<Error> fail_is_enabled, fail_enable, fail_disable;
};

} // namespace zs::testing
