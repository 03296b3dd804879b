/*
 * Answers questions that need more than one manifest field: settings by plugin name, a window's
 * creation parameters and the local content rule.
 */
#include "platform/app/manifest.hpp"

namespace zs {

const nlohmann::json* AppManifest::plugin_settings(std::string_view plugin) const {
    auto it = config.plugins.find(plugin);
    // Points into the manifest's own map, so it is valid only while the manifest lives.
    return it == config.plugins.end() ? nullptr : &it->second;
}

WindowConfig AppManifest::window_config(const WindowSettings& window) const {
    WindowConfig out;
    out.label = window.label;
    // Every window loads the start address; its `content` path is not consulted.
    out.url = start_url().href();
    out.title = window.title;
    out.width = window.inner_size.width;
    out.height = window.inner_size.height;
    // Without a declared minimum, the WindowConfig defaults stay in place.
    if (window.min_inner_size) {
        out.min_width = window.min_inner_size->width;
        out.min_height = window.min_inner_size->height;
    }
    out.resizable = window.resizable;
    out.centered = window.centered;
    out.visible = window.visible;
    out.focused = window.focused;
    return out;
}

LocalContentRule AppManifest::local_content_rule(std::vector<std::string> custom_protocols) const {
    return LocalContentRule(start_url(), std::move(custom_protocols));
}

} // namespace zs
