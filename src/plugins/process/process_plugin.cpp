#include "plugins/process/process_plugin.hpp"

#include "platform/core/logger.hpp"

#include <cstdint>
#include <fmt/format.h>

namespace zs::plugins {

namespace {

struct ExitArguments {
    std::uint8_t code = 0;
    static ExitArguments read(ArgumentReader& args) { return {.code = args.required<std::uint8_t>("code")}; }
};

constexpr std::string_view log_target = "zs::process";

} // namespace

Result<void> ProcessPlugin::init(const PluginContext& context) {
    if (auto added = context.commands.add<ExitArguments>(
            context.key("exit"), CommandThread::Main,
            [this](const CommandCall& call, ExitArguments args) { exit(call, args.code); });
        !added)
        return added;
    return context.commands.add(context.key("restart"), CommandThread::Main,
                                [this](const CommandCall& call) { restart(call); });
}

void ProcessPlugin::exit(const CommandCall& call, int status) {
    if (m_ending) {
        call.resolver.reject(fmt::format("Command {}: the program is already ending", call.command));
        return;
    }
    if (auto requested = call.app.exit(status); !requested) {
        call.resolver.reject(fmt::format("Command {}: {}", call.command, requested.error().message()));
        return;
    }
    m_ending = true;
    log::info(log_target, fmt::format("the page ends the program with status {}", status));
    call.resolver.resolve(nullptr);
}

void ProcessPlugin::restart(const CommandCall& call) {
    if (m_ending) {
        call.resolver.reject(fmt::format("Command {}: the program is already ending", call.command));
        return;
    }
    // Found before anything ends, so a program that cannot be run again is a refusal, not a lost process.
    Result<ProcessImage> image = m_options.image();
    if (!image) {
        call.resolver.reject(fmt::format("Command {}: cannot start the program again: {}", call.command,
                                         image.error().message()));
        return;
    }
    m_options.replace_at_end(std::move(*image));
    if (auto requested = call.app.exit(0); !requested) {
        call.resolver.reject(fmt::format("Command {}: {}", call.command, requested.error().message()));
        return;
    }
    m_ending = true;
    log::info(log_target, "the page starts the program again");
    call.resolver.resolve(nullptr);
}

} // namespace zs::plugins
