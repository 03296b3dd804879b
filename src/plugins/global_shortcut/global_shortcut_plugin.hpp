#pragma once
// "global-shortcut": system-wide keyboard shortcuts. The program registers none and no handler of its
// own; the hosted page registers its own through the plugin's commands.

#include "platform/app/plugin.hpp"

#include <functional>
#include <string>
#include <vector>

namespace zs::plugins {

class GlobalShortcutPlugin final : public Plugin {
public:
    struct Options {
        std::vector<std::string> shortcuts; // accelerators such as "CommandOrControl+Shift+K"
        std::function<void(const AppHandle&, std::string_view shortcut)> handler;
    };

    explicit GlobalShortcutPlugin(Options options) : m_options(std::move(options)) {}

    std::string_view name() const override { return "global-shortcut"; }
    // Grabbing keys from the desktop is not built yet, so shortcuts given here are refused.
    Result<void> init(const PluginContext&) override {
        if (!m_options.shortcuts.empty())
            return fail_message("registering global shortcuts is not supported yet");
        return {};
    }

private:
    Options m_options;
};

} // namespace zs::plugins
