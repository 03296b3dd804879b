#include "plugins/deep_link/deep_link_plugin.hpp"

namespace zs::plugins {

Result<void> DeepLinkPlugin::init(const PluginContext& context) {
    const nlohmann::json& settings = context.settings;
    if (settings.is_null())
        return {};
    const nlohmann::json* schemes = nullptr;
    if (settings.is_object() && settings.contains("desktop") && settings["desktop"].is_object() &&
        settings["desktop"].contains("schemes"))
        schemes = &settings["desktop"]["schemes"];
    if (!schemes || !schemes->is_array())
        return fail_message("deep-link settings need a `desktop.schemes` array");
    for (const auto& scheme : *schemes) {
        if (!scheme.is_string() || scheme.get<std::string>().empty())
            return fail_message("deep-link schemes must be non-empty strings");
        m_schemes.push_back(scheme.get<std::string>());
    }
    return {};
}

} // namespace zs::plugins
