#pragma once
// "deep-link": the program's URL schemes, from the manifest's settings {"desktop": {"schemes": [...]}}.

#include "platform/app/plugin.hpp"

#include <string>
#include <vector>

namespace zs::plugins {

class DeepLinkPlugin final : public Plugin {
public:
    std::string_view name() const override { return "deep-link"; }
    Result<void> init(const PluginContext& context) override;

    const std::vector<std::string>& schemes() const { return m_schemes; }

private:
    std::vector<std::string> m_schemes;
};

} // namespace zs::plugins
