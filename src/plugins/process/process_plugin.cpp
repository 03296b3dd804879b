/*
 * Two commands end the process through the app's exit, one for good and one with a successor. Both
 * handlers test the same flag before anything else and set it only once the app has accepted the
 * exit. Restart has a longer path: it obtains the image to run, swaps its file for the stable path
 * where the two differ, hands the result over for the end of the process, and then requests an
 * exit with status 0.
 */
#include "plugins/process/process_plugin.hpp"

#include "platform/core/logger.hpp"
#include "plugins/updater/install.hpp"

#include <cerrno>
#include <cstdint>
#include <fmt/format.h>
#include <unistd.h>

namespace zs::plugins {

namespace {

struct ExitArguments {
    std::uint8_t code = 0;
    static ExitArguments read(ArgumentReader& args) { return {.code = args.required<std::uint8_t>("code")}; }
};

constexpr std::string_view log_target = "zs::process";

// A version directory of the per-user install is removed once an update has started: run again, the
// program is the stable link's, which names the version installed last.
Result<ProcessImage> stable_image(ProcessImage image, const PathService& paths) {
    // When both paths are equal the image goes back untouched. Only a changed path needs the
    // access check below, since the default image source has already checked its own.
    const std::filesystem::path stable = updater::stable_program_path(image.program, paths);
    if (stable == image.program)
        return image;
    if (::access(stable.c_str(), X_OK) != 0)
        return fail_message(fmt::format("cannot run {}: {}", stable.string(), os_error_text(errno)));
    // Only the file to run changes: argv, including argv[0], stays as the process was started.
    image.program = stable.string();
    return image;
}

} // namespace

Result<void> ProcessPlugin::init(const PluginContext& context) {
    // Both handlers capture this, so the plugin must outlive its registered commands. A failed
    // first registration returns at once, and restart is then not registered.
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
        call.resolver.reject("the program is already ending");
        return;
    }
    if (auto requested = call.app.exit(status); !requested) {
        call.resolver.reject(requested.error().message());
        return;
    }
    // Set only after the app has accepted the exit, so a refused request does not block a later
    // one.
    m_ending = true;
    log::info(log_target, fmt::format("the page ends the program with status {}", status));
    call.resolver.resolve(nullptr);
}

void ProcessPlugin::restart(const CommandCall& call) {
    if (m_ending) {
        call.resolver.reject("the program is already ending");
        return;
    }
    // Found before anything ends, so a program that cannot be run again is a refusal, not a lost process.
    Result<ProcessImage> image = m_options.image();
    if (image)
        image = stable_image(std::move(*image), call.app.path());
    if (!image) {
        call.resolver.reject(fmt::format("cannot start the program again: {}", image.error().message()));
        return;
    }
    m_options.replace_at_end(std::move(*image));
    if (auto requested = call.app.exit(0); !requested) {
        call.resolver.reject(requested.error().message());
        return;
    }
    m_ending = true;
    log::info(log_target, "the page starts the program again");
    call.resolver.resolve(nullptr);
}

} // namespace zs::plugins
