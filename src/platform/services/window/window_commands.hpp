#pragma once
// The built-in service "window": the page's queries and changes of the application's windows. Each command
// acts on the calling window, or on the one its optional argument `label` names.

#include "platform/runtime/plugin.hpp"
#include "platform/services/window/window_service.hpp"

#include <nlohmann/json.hpp>

namespace zs {

class WindowCommands final : public Plugin {
public:
    // What set_size and set_title accept.
    static constexpr double max_side = 16384;      // physical pixels
    static constexpr std::size_t max_title = 4096; // bytes of UTF-8

    std::string_view name() const override { return "window"; }
    Result<void> init(const PluginContext& context) override;
};

// The page's forms of the service's answers.
nlohmann::json monitor_json(const MonitorInfo& monitor);

// The monitor whose area holds the point, the first of several; none when no monitor does.
std::optional<MonitorInfo> monitor_at(const std::vector<MonitorInfo>& monitors, double x, double y);

} // namespace zs
