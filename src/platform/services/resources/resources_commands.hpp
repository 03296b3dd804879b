#pragma once
// The built-in service "resources": the page releases what it made by id. It makes the application's
// resource table, which the image, menu and tray services fill.

#include "platform/runtime/plugin.hpp"

namespace zs {

class ResourcesCommands final : public Plugin {
public:
    std::string_view name() const override { return "resources"; }
    Result<void> init(const PluginContext& context) override;
};

} // namespace zs
