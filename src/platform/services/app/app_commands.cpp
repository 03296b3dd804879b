#include "platform/services/app/app_commands.hpp"

#include "platform/services/app/bundle_type.hpp"

namespace zs {

namespace {

// A command that answers a value known at start.
CommandRegistry::Handler answer_with(nlohmann::json value) {
    return [value = std::move(value)](const CommandCall& call) { call.resolver.resolve(value); };
}

} // namespace

Result<void> AppCommands::init(const PluginContext& context) {
    const AppHandle& app = context.app;
    const std::string executable = m_executable.empty() ? running_executable() : m_executable;
    // The platform layer is built and versioned with the program: its version is the program's.
    const std::string type = bundle_type(executable, PathEnvironment::from_process(), m_package);
    const std::pair<const char*, nlohmann::json> answers[] = {
        {"version", app.version()},
        {"name", app.product_name()},
        {"identifier", app.path().identifier()},
        {"toolkit_version", app.version()},
        {"bundle_type", type},
    };
    for (const auto& [command, value] : answers)
        if (auto added = context.commands.add(context.key(command), CommandThread::Main, answer_with(value));
            !added)
            return added;
    return {};
}

} // namespace zs
