#pragma once
// The application configuration (config/app.json): identity, windows, security, the declared status item,
// addresses, bundle icons, plugin settings and package information.

#include "platform/app/manifest.hpp"

#include <nlohmann/json.hpp>

namespace app::manifest {

struct AppConfiguration {
    zs::AppSettings settings;
    zs::PackageInfo package;
};

// Reads the configuration, parsing the two addresses and the version; panics on anything it cannot use.
AppConfiguration read_app_configuration(const nlohmann::json& json);

} // namespace app::manifest
