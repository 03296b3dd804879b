#pragma once
// "global-shortcut": the hosted page takes keyboard shortcuts from the whole desktop, and hears each press
// and release of them as the event "zs:global-shortcut", sent to its own web view. The program registers
// none of its own.

#include "platform/runtime/plugin.hpp"
#include "plugins/global_shortcut/page_shortcuts.hpp"
#include "plugins/global_shortcut/shortcut_grabber.hpp"

#include <memory>
#include <string_view>

namespace zs::plugins {

inline constexpr std::string_view global_shortcut_event = "zs:global-shortcut";

class GlobalShortcutPlugin final : public Plugin {
public:
    explicit GlobalShortcutPlugin(std::shared_ptr<ShortcutGrabber> grabber) : m_grabber(std::move(grabber)) {}

    std::string_view name() const override { return "global-shortcut"; }
    Result<void> init(const PluginContext& context) override;

private:
    std::shared_ptr<ShortcutGrabber> m_grabber;
    std::shared_ptr<PageShortcuts> m_shortcuts;
};

inline std::unique_ptr<Plugin> global_shortcut_plugin() {
    return std::make_unique<GlobalShortcutPlugin>(desktop_shortcut_grabber());
}

} // namespace zs::plugins
