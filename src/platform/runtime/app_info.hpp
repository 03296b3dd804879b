#pragma once
// What the application is, as the manifest gives it: its per-user directories, its product name and version,
// and the default window icon. Fixed once the backend is made; safe from any thread.

#include "platform/core/image.hpp"
#include "platform/fs/paths.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace zs {

struct AppInfo {
    static constexpr std::string_view service_name = "application info";

    PathService paths;
    std::string product_name;
    std::string version;
    std::optional<ImageView> default_window_icon;
};

} // namespace zs
