#pragma once
// The built-in service "tray": a page makes status items of its own, which go when its documents go, and
// changes or removes the one the manifest declares (id "main"). The program's own status items are never
// the page's to reach.

#include "platform/runtime/plugin.hpp"

namespace zs {

class TrayCommands final : public Plugin {
public:
    std::string_view name() const override { return "tray"; }
    Result<void> init(const PluginContext& context) override;
};

} // namespace zs
