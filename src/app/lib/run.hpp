#pragma once
// Process start-up: plugins, the setup hook, the manifest built on a thread of its own, the application
// built from it, and the event loop run until the application exits. Every fatal start-up failure writes
// its text to standard error and ends the process with status 101.

#include "platform/app/application.hpp"
#include "platform/app/builder.hpp"
#include "platform/core/named_thread.hpp"
#include "platform/runtime/backend.hpp"

#include <cstddef>
#include <functional>

namespace app::lib {

inline constexpr std::size_t kManifestThreadStack = std::size_t{8} << 20;
inline constexpr const char* kManifestThreadName = "create-manifest";

// The pieces of start-up that come from outside the core, so tests can give their own.
struct Startup {
    // Runs on the manifest thread; throws zs::ManifestPanic when a compiled-in value does not parse.
    std::function<zs::ApplicationSpec()> build_manifest;
    zs::ThreadRunner run_thread = zs::run_on_named_thread;
    std::function<void(zs::Builder&)> register_plugins;
    zs::BackendFactory backend;
};

// Starts the program with its own manifest and plugins on `backend` (the platform's own, or one with the
// development build's test hooks). Never returns.
[[noreturn]] void run(zs::BackendFactory backend);
[[noreturn]] void run(const Startup& startup);

} // namespace app::lib
