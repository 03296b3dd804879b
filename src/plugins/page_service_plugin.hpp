#pragma once
// A plugin whose work is serving the hosted page's commands and nothing else: registered under its name,
// with nothing to initialise and no exit work. Until its commands are built it serves none, and the
// command bridge answers the page's calls to it with "not found".

#include "platform/app/plugin.hpp"

#include <string>

namespace zs::plugins {

class PageServicePlugin final : public Plugin {
public:
    explicit PageServicePlugin(std::string name) : m_name(std::move(name)) {}

    std::string_view name() const override { return m_name; }
    Result<void> init(const PluginContext&) override { return {}; }

private:
    std::string m_name;
};

} // namespace zs::plugins
