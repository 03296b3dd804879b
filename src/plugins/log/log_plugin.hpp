#pragma once
// "log": the process's logger, to standard output and one file in the log directory.

#include "platform/core/logger.hpp"
#include "platform/runtime/plugin.hpp"

namespace zs::plugins {

class LogPlugin final : public Plugin {
public:
    struct Options {
        log::Level level = log::Level::Trace;
    };

    explicit LogPlugin(Options options) : m_options(options) {}

    std::string_view name() const override { return "log"; }
    // A log directory that cannot be resolved or created leaves the logger on standard output alone.
    Result<void> init(const PluginContext& context) override;
    void on_exit(const AppHandle&) override { log::flush(); }

private:
    Options m_options;
};

} // namespace zs::plugins
