#pragma once
// How the application gets its backend: the services of the GTK backend in the program, fakes in tests.

#include "platform/core/error.hpp"
#include "platform/core/image.hpp"
#include "platform/runtime/services.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zs {

// What a backend takes from the manifest when it is created.
struct RuntimeOptions {
    std::string identifier; // names the per-user directories
    std::string product_name;
    std::string version;
    std::optional<ImageView> default_window_icon;
    // What every window carries as its icon, smallest first; empty: the default window icon alone.
    std::vector<ImageView> window_icons = {};
    // The program's own sites: an answer to a permission prompt of the program's own page (the setup page)
    // counts for these origins too, so their pages do not ask again.
    std::vector<std::string> program_origins = {};
    // Where the backend's web processes find the command bridge's extension; empty: where the program's
    // installation keeps it, relative to the running program.
    std::filesystem::path web_extension_dir = {};
};

// Creates the event loop, the default application menu and the path service, and provides every service
// the backend has (at least the event loop, the application info, windows, web views and menus); called
// on the main thread.
using BackendFactory = std::function<Result<std::shared_ptr<Services>>(const RuntimeOptions&)>;

// The platform's own backend (GTK + WebKitGTK on Linux).
Result<std::shared_ptr<Services>> create_default_backend(const RuntimeOptions& options);

} // namespace zs
