#pragma once
// "store": JSON key-value stores, each a file directly in the application data directory, named by the page
// with a plain file name (see store_name.hpp). A page loads a store by its name and gets an id by which the
// other commands reach it; a store stays loaded until the program ends, and the orderly exit saves every
// loaded store. The commands, their answers and the limits are the page's contract: docs/page-api.md.

#include "platform/runtime/plugin.hpp"

#include <memory>

namespace zs::plugins {

class StorePlugin final : public Plugin {
public:
    StorePlugin();
    ~StorePlugin() override;

    std::string_view name() const override { return "store"; }
    // Registers the fourteen commands; every one runs on the task pool.
    Result<void> init(const PluginContext& context) override;
    // Saves every loaded store; a failure is logged.
    void on_exit(const AppHandle& app) override;

    class Stores;

private:
    // Shared with the registered commands, which may outlive the plugin.
    std::shared_ptr<Stores> m_stores;
};

inline std::unique_ptr<Plugin> store_plugin() {
    return std::make_unique<StorePlugin>();
}

} // namespace zs::plugins
