/*
 * Translates the manifest into what the application and its command bridge are built from.
 * application_spec puts the manifest under shared ownership and copies out the runtime identity,
 * windows, status item and plugin settings. bridge_rules later takes that same shared manifest and
 * refers to parts of it instead of copying them.
 */
#include "platform/app/application.hpp"
#include "platform/app/manifest.hpp"

namespace zs {

ApplicationSpec application_spec(AppManifest manifest) {
    auto shared = std::make_shared<const AppManifest>(std::move(manifest));
    ApplicationSpec spec;
    spec.runtime = RuntimeOptions{
        .identifier = shared->identifier(),
        .product_name = shared->product_name(),
        .version = shared->version(),
        .default_window_icon = shared->default_window_icon,
        .window_icons = shared->window_icons,
        .program_origins = shared->program_origins,
    };
    // Windows declared with `create` off are left out, so the application does not open them at
    // start; the others keep their declared order.
    for (const WindowSettings& window : shared->windows())
        if (window.create)
            spec.windows.push_back(shared->window_config(window));
    // Without a declared status item the optional stays empty, and the builder skips that step.
    if (const auto& declared = shared->status_item()) {
        TrayOptions item;
        item.id = declared->identifier();
        // The manifest's pixels are read-only data that lives as long as the process: referred to, not
        // copied.
        item.image = RgbaImage::view_of(shared->tray_image);
        item.icon_as_template = declared->icon_as_template;
        item.tooltip = declared->tooltip;
        item.show_menu_on_left_click = declared->show_menu_on_left_click;
        spec.status_item = std::move(item);
    }
    spec.plugin_settings = shared->config.plugins;
    // Has to come last: the move leaves `shared` null, and every line above reads through it.
    spec.manifest = std::move(shared);
    return spec;
}

BridgeRules bridge_rules(const std::shared_ptr<const AppManifest>& manifest) {
    // The authority and asset pointers use shared_ptr's aliasing constructor: each points at a
    // member but owns a share of the whole manifest, so the member stays valid while the rules
    // hold it.
    return BridgeRules{
        .authority = std::shared_ptr<const CommandAuthority>(manifest, &manifest->authority),
        .local_content = manifest->local_content_rule(),
        .with_global_object = manifest->config.app.with_global_object,
        .assets = std::shared_ptr<const AssetTable>(manifest, &manifest->assets),
        .content_security_policy = served_content_security_policy(manifest->config.app.security),
    };
}

} // namespace zs
