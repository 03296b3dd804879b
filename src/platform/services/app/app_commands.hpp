#pragma once
// The built-in service "app": what the page may ask about the application (name, version, identifier, the
// platform's version, how this copy was installed).

#include "platform/app/plugin.hpp"

#include <string>

namespace zs {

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
