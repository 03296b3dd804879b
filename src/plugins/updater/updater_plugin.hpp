#pragma once
// "updater": checks the update feed and installs verified updates when the hosted page asks. Its settings
// (the feed addresses and the verification key) come from the manifest.

#include "platform/app/plugin.hpp"

#include <string>
#include <vector>

namespace zs::plugins {

class UpdaterPlugin final : public Plugin {
public:
    std::string_view name() const override { return "updater"; }
    // Settings: {"endpoints": [string...], "pubkey": string}; anything else fails.
    Result<void> init(const PluginContext& context) override;

    const std::vector<std::string>& endpoints() const { return m_endpoints; }
    const std::string& pubkey() const { return m_pubkey; }

private:
    std::vector<std::string> m_endpoints;
    std::string m_pubkey;
};

} // namespace zs::plugins
