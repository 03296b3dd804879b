#pragma once
// Status items (tray icons) as a backend shows them. Building one registers its handlers with the
// application and gives its id; it then stays until the process ends. A backend without status items
// provides no such service. Safe from any thread.

#include "platform/services/tray/status_item.hpp"

#include <string>
#include <string_view>

namespace zs {

class StatusItemService {
public:
    static constexpr std::string_view service_name = "status item";

    virtual ~StatusItemService() = default;

    virtual Result<std::string> build_tray(TrayOptions options) = 0;
};

} // namespace zs
