#pragma once
// "autostart": launch at login. The plugin provides the application's launch-at-login service, where the
// program's own commands find it too, and serves the page's enable, disable and is_enabled on it.

#include "platform/runtime/plugin.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zs::plugins {

class AutostartPlugin final : public Plugin {
public:
    enum class Launcher { LaunchAgent, AppleScript };

    struct Options {
        Launcher launcher = Launcher::LaunchAgent;
        // Extra arguments for the launched program; none is not the same as an empty list.
        std::optional<std::vector<std::string>> args;
    };

    explicit AutostartPlugin(Options options) : m_options(std::move(options)) {}

    std::string_view name() const override { return "autostart"; }
    Result<void> init(const PluginContext& context) override;

    const Options& options() const { return m_options; }

private:
    Options m_options;
};

} // namespace zs::plugins
