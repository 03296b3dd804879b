#pragma once
// "updater": checks the update feed and installs verified updates when the hosted page asks. Its settings
// (the feed addresses and the verification key) come from the manifest; its commands are check, download,
// install and download_and_install (docs/page-api.md), each on the task pool.

#include "platform/runtime/plugin.hpp"
#include "plugins/updater/updater.hpp"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zs::plugins {

class UpdaterPlugin final : public Plugin {
public:
    struct Options {
        std::string current_version; // the program's version, as the manifest gives it
        updater::HttpOptions http = {};
        std::chrono::seconds check_timeout{60};
        std::chrono::seconds download_timeout{3600};
        updater::InstallOptions install = {};
        // The running program; /proc/self/exe when none.
        std::optional<std::filesystem::path> executable = std::nullopt;
    };

    explicit UpdaterPlugin(Options options) : m_options(std::move(options)) {}

    std::string_view name() const override { return "updater"; }
    // Settings: {"endpoints": [https address...], "pubkey": base64 key text}; anything else fails. Without
    // settings it serves nothing.
    Result<void> init(const PluginContext& context) override;

    const std::vector<std::string>& endpoints() const { return m_endpoints; }
    const std::string& pubkey() const { return m_pubkey; }
    // The updater the commands use, once init has made it.
    const std::shared_ptr<updater::Updater>& updater() const { return m_updater; }

private:
    Options m_options;
    std::vector<std::string> m_endpoints;
    std::string m_pubkey;
    std::shared_ptr<updater::Updater> m_updater;
};

} // namespace zs::plugins
