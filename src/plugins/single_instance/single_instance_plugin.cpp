#include "plugins/single_instance/single_instance_plugin.hpp"

#include "platform/core/logger.hpp"
#include "platform/fs/fs.hpp"
#include "plugins/deep_link/deep_link_plugin.hpp"

#include <unistd.h>

namespace zs::plugins {

std::vector<std::string> process_arguments() {
    std::vector<std::string> args;
    auto cmdline = fs::read_file("/proc/self/cmdline");
    if (!cmdline)
        return args;
    std::string_view rest = *cmdline;
    bool program = true;
    while (!rest.empty()) {
        std::size_t end = rest.find('\0');
        std::string_view arg = rest.substr(0, end);
        if (!program)
            args.emplace_back(arg);
        program = false;
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return args;
}

std::string process_working_directory() {
    std::string cwd(4096, '\0');
    while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
        if (errno != ERANGE)
            return {};
        cwd.resize(cwd.size() * 2);
    }
    cwd.resize(std::char_traits<char>::length(cwd.c_str()));
    return cwd;
}

Result<void> SingleInstancePlugin::init(const PluginContext& context) {
    const AppHandle& app = context.app;
    SingleInstanceOptions options{
        .identifier = app.path().identifier(),
        .directory_override = std::nullopt,
        .args = process_arguments(),
        .cwd = process_working_directory(),
    };
    // The listener thread only hands each launch on to the task pool. Its links go to the page before the
    // program's own callback runs.
    auto outcome = SingleInstance::acquire(
        options, [app, callback = m_callback](std::vector<std::string> args, std::string cwd) {
            app.spawn([app, callback, args = std::move(args), cwd = std::move(cwd)]() mutable {
                if (auto links = app.services().find<DeepLinks>())
                    links->later_launch(app, args);
                callback(app, std::move(args), std::move(cwd));
            });
        });
    if (auto* primary = std::get_if<std::unique_ptr<SingleInstance>>(&outcome)) {
        m_instance = std::move(*primary);
    } else if (std::holds_alternative<SingleInstance::HandedOver>(outcome)) {
        app.end_process(0);
    } else if (auto* unanswered = std::get_if<SingleInstance::Unanswered>(&outcome)) {
        // Start-up fails with this on standard error: a second copy beside the running one is worse.
        return fail_message("another instance is running but did not take this launch: " +
                            unanswered->error.message());
    } else {
        // Never the arguments: they may hold anything the user typed.
        log::warn("zs::single_instance", "not listening for later launches: " +
                                             std::get<SingleInstance::Unavailable>(outcome).error.message());
    }
    return {};
}

} // namespace zs::plugins
