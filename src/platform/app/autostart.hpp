#pragma once
// Launch at login, as the autostart plugin and the program's own commands share it. Safe from any thread.

#include "platform/core/error.hpp"

namespace zs {

class AutostartService {
public:
    virtual ~AutostartService() = default;
    virtual Result<bool> is_enabled() = 0;
    virtual Result<void> enable() = 0;
    virtual Result<void> disable() = 0;
};

} // namespace zs
