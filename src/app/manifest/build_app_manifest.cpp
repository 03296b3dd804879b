/*
 * Assembles the application manifest from compiled-in files: settings, icons, and the authority
 * that decides on commands. Permission manifests and the included capabilities are loaded first,
 * resolved against each other, and then moved into the authority. A missing file or an image of
 * the wrong size panics, so no partly filled manifest is returned.
 */
#include "app/manifest/build_app_manifest.hpp"

#include "app/manifest/app_settings.hpp"
#include "app/manifest/capabilities.hpp"
#include "app/manifest/config_reader.hpp"
#include "app/manifest/permission_manifests.hpp"
#include "config/embedded_files.hpp"

#include <fmt/format.h>

namespace app::manifest {

namespace {

// Raw RGBA pixels compiled in from the PNG of the same name; referred to, never copied.
zs::ImageView embedded_image(std::string_view name, std::uint32_t width, std::uint32_t height) {
    auto bytes = config::embedded_file(name);
    if (!bytes)
        panic(fmt::format("config/{}: not compiled in", name));
    zs::ImageView image{*bytes, width, height};
    // RGBA takes four bytes a pixel, so a 32x32 icon needs 32 * 32 * 4 = 4,096 bytes.
    if (!image.valid())
        panic(
            fmt::format("config/{}: {} bytes are not {}x{} RGBA pixels", name, bytes->size(), width, height));
    return image;
}

std::vector<zs::ImageView> window_icons() {
    std::vector<zs::ImageView> icons;
    for (std::uint32_t size : {16u, 24u, 32u, 48u, 64u, 128u, 256u})
        icons.push_back(embedded_image(fmt::format("icons/window-{}.rgba", size), size, size));
    // Added after the loop because its file name does not follow the "window-<size>" pattern; the
    // list thus runs from the smallest icon to the largest.
    icons.push_back(embedded_image("icons/icon.rgba", 512, 512));
    return icons;
}

} // namespace

// Settled when the program is compiled. An undefined ZS_DEV_CAPABILITY counts as 0 in #if and so
// selects production alone.
Capabilities build_capabilities() {
#if ZS_DEV_CAPABILITY
    return Capabilities::ProductionAndDevelopment;
#else
    return Capabilities::Production;
#endif
}

zs::AppManifest build_app_manifest(zs::AssetTable assets) {
    return build_app_manifest(std::move(assets), build_capabilities());
}

zs::AppManifest build_app_manifest(zs::AssetTable assets, Capabilities capabilities) {
    auto configuration = read_app_configuration(load_config_json("app.json"));

    auto manifests = load_permission_manifests();
    // Production must stay first: the program's origins are taken from included.front() below, so
    // the development capability adds none to them.
    std::vector<Capability> included{load_capability("production")};
    if (capabilities == Capabilities::ProductionAndDevelopment)
        included.push_back(load_capability("development"));
    // Resolving reads the manifests, so it has to come before the next statement moves them into
    // the authority.
    auto resolved = resolve_capabilities(included, manifests, load_program_permissions());
    zs::CommandAuthority authority(std::move(manifests), std::move(resolved.granted),
                                   std::move(resolved.denied), std::move(resolved.scopes), {}, true);

    return zs::AppManifest{
        .config = std::move(configuration.settings),
        .assets = std::move(assets),
        .default_window_icon = embedded_image("icons/32x32.rgba", 32, 32),
        .app_icon = std::nullopt,
        .tray_image = embedded_image("icons/icon.rgba", 512, 512),
        .window_icons = window_icons(),
        .package_info = std::move(configuration.package),
        .pattern = zs::BridgePattern::Direct,
        .authority = std::move(authority),
        .plugin_page_scripts = {},
        .program_origins = exact_remote_origins(included.front()),
    };
}

} // namespace app::manifest
