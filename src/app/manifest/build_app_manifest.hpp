#pragma once
// Builds the compiled-in application manifest from the configuration data embedded in the program.

#include "platform/app/manifest.hpp"

namespace app::manifest {

// Which capabilities the command authority is resolved from.
enum class Capabilities {
    Production,               // release builds
    ProductionAndDevelopment, // builds with the development capability compiled in
};

// The set this build carries: the development capability only when it was compiled in.
Capabilities build_capabilities();

// Builds the whole manifest, or throws zs::ManifestPanic naming the compiled-in value that did not parse.
// Running out of memory ends the process (std::bad_alloc is not caught here). Call it once, on the
// manifest thread.
zs::AppManifest build_app_manifest(zs::AssetTable assets);
zs::AppManifest build_app_manifest(zs::AssetTable assets, Capabilities capabilities);

} // namespace app::manifest
