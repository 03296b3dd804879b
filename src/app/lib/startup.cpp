#include "app/cache/open_file_limit.hpp"
#include "app/lib/dispatch_command.hpp"
#include "app/lib/run.hpp"
#include "app/lib/setup_hook.hpp"
#include "app/main_window/main_window.hpp"
#include "platform/core/process.hpp"

#include <csignal>
#include <cstdio>
#include <new>
#include <optional>

namespace app::lib {

namespace {

void print_line(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
}

// The manifest thread: builds the manifest, or reports why it could not on one line of its own.
std::optional<zs::ApplicationSpec> build_on_manifest_thread(const Startup& startup) {
    std::optional<zs::ApplicationSpec> spec;
    auto body = [&] {
        try {
            spec = startup.build_manifest();
        } catch (const std::bad_alloc&) {
            throw; // out of memory ends the process at once
        } catch (const std::exception& panic) {
            print_line(std::string("thread '") + kManifestThreadName + "' panicked: " + panic.what());
        } catch (...) {
            print_line(std::string("thread '") + kManifestThreadName + "' panicked");
        }
    };
    if (auto started = startup.run_thread(kManifestThreadName, kManifestThreadStack, body); !started)
        zs::fail_startup("unable to create thread with 8MiB stack: " + started.error().message());
    return spec;
}

} // namespace

void run(const Startup& startup) {
    // A restart runs the program again in this same process: what the old program started is ours to reap.
    zs::reap_children_of_previous_image();
    // The logger writes to standard output: a reader that has gone costs a write EPIPE, not the program.
    std::signal(SIGPIPE, SIG_IGN);
    // Deep cache trees and the web engine's many files need more than the usual 1,024 descriptors; a
    // limit that stays as it was is no reason not to start.
    (void)app::cache::raise_open_file_limit();

    zs::Builder builder;
    if (startup.register_plugins)
        startup.register_plugins(builder);
    builder.invoke_handler(dispatch_command);
    builder.setup([](const zs::AppHandle& app) { return setup_hook(app); });

    auto spec = build_on_manifest_thread(startup);
    if (!spec)
        zs::fail_startup("the generated application manifest failed during its creation");

    auto app = builder.build(std::move(*spec), startup.backend);
    if (!app)
        zs::fail_startup("error while building the application: " + app.error().message());
    (*app)->run(main_window::handle_run_event);
}

} // namespace app::lib
