#pragma once
// The built-in service "menu": menus and menu items a page makes, changes and shows (as a window's menu bar,
// as a pop-up, or through the tray service on a status item), kept in its resource table until it closes
// them or its documents go. Clicks reach the page as events (page_menus.hpp).

#include "platform/runtime/plugin.hpp"

namespace zs {

class MenuCommands final : public Plugin {
public:
    std::string_view name() const override { return "menu"; }
    Result<void> init(const PluginContext& context) override;
};

} // namespace zs
