#pragma once
// "process": the hosted page ends the program, or starts it again, through the orderly exit (the plugins'
// exit work, the logger flushed). Exit takes a status from 0 to 255, the range a status has on the
// systems the program runs on; restart runs the same program file with the same arguments in place of
// this process once the exit work is done (from the per-user install: its stable path, so that a restart
// after an update starts the new version). The first of them wins: later calls are refused.

#include "platform/core/process.hpp"
#include "platform/runtime/plugin.hpp"

#include <functional>
#include <memory>

namespace zs::plugins {

// The program file this process runs and its arguments as it was started (/proc/self/exe and
// /proc/self/cmdline on Linux); an error when either cannot be read or the file cannot be run.
Result<ProcessImage> current_process_image();

class ProcessPlugin final : public Plugin {
public:
    struct Options {
        // What restart runs again.
        std::function<Result<ProcessImage>()> image = current_process_image;
        // Has the end of the orderly exit run `image` in place of the process.
        std::function<void(ProcessImage)> replace_at_end = replace_process_at_end;
    };

    ProcessPlugin() : ProcessPlugin(Options{}) {}
    explicit ProcessPlugin(Options options) : m_options(std::move(options)) {}

    std::string_view name() const override { return "process"; }
    Result<void> init(const PluginContext& context) override;

private:
    void exit(const CommandCall& call, int status);
    void restart(const CommandCall& call);

    Options m_options;
    bool m_ending = false; // main thread only
};

inline std::unique_ptr<Plugin> process_plugin() {
    return std::make_unique<ProcessPlugin>();
}

} // namespace zs::plugins
