#include "plugins/updater/updater_plugin.hpp"

namespace zs::plugins {

Result<void> UpdaterPlugin::init(const PluginContext& context) {
    const nlohmann::json& settings = context.settings;
    if (settings.is_null())
        return {};
    const auto endpoints = settings.find("endpoints");
    const auto pubkey = settings.find("pubkey");
    if (!settings.is_object() || endpoints == settings.end() || !endpoints->is_array() ||
        pubkey == settings.end() || !pubkey->is_string())
        return fail_message("updater settings need an `endpoints` array and a `pubkey` string");
    for (const auto& endpoint : *endpoints) {
        if (!endpoint.is_string())
            return fail_message("updater endpoints must be strings");
        m_endpoints.push_back(endpoint.get<std::string>());
    }
    m_pubkey = pubkey->get<std::string>();
    return {};
}

} // namespace zs::plugins
