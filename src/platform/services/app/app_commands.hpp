#pragma once
// The built-in service "app": what the page may ask about the application (name, version, identifier, the
// platform's version, how this copy was installed), and listeners for its run events.

#include "platform/runtime/plugin.hpp"

#include <string>
#include <string_view>

namespace zs {

// The run event a page may listen to, and the event it reaches the page as (payload {"code": status}).
inline constexpr std::string_view exit_requested_run_event = "exit-requested";
inline constexpr std::string_view exit_requested_event = "zs:app:exit-requested";

class AppCommands final : public Plugin {
public:
    // `package` names the per-user install's directory (see bundle_type.hpp); `executable` is the running
    // program's path, read from the process when empty.
    explicit AppCommands(std::string package = "zelk-solen", std::string executable = {})
        : m_package(std::move(package)), m_executable(std::move(executable)) {}

    std::string_view name() const override { return "app"; }
    Result<void> init(const PluginContext& context) override;

private:
    std::string m_package;
    std::string m_executable;
};

} // namespace zs
