#pragma once
// "clipboard-manager": the hosted page reads and writes the desktop clipboard's text, up to
// kMaxClipboardText bytes of UTF-8 either way.

#include "platform/runtime/plugin.hpp"
#include "plugins/clipboard_manager/text_clipboard.hpp"

#include <cstddef>
#include <memory>

namespace zs::plugins {

inline constexpr std::size_t kMaxClipboardText = std::size_t{8} << 20;

class ClipboardManagerPlugin final : public Plugin {
public:
    explicit ClipboardManagerPlugin(std::shared_ptr<TextClipboard> clipboard)
        : m_clipboard(std::move(clipboard)) {}

    std::string_view name() const override { return "clipboard-manager"; }
    Result<void> init(const PluginContext& context) override;

private:
    std::shared_ptr<TextClipboard> m_clipboard;
};

inline std::unique_ptr<Plugin> clipboard_manager_plugin() {
    return std::make_unique<ClipboardManagerPlugin>(desktop_clipboard());
}

} // namespace zs::plugins
