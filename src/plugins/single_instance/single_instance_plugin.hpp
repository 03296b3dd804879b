#pragma once
// "single-instance": one running instance per user. Initialised last: a later launch hands its arguments
// and working directory to the running instance and ends here with status 0, before any window exists
// and before any exit work. The running instance gets them in the callback, on the task pool, after the
// deep-link plugin (when it has schemes) has sent their links to the page. A later
// launch that finds an instance running but cannot hand over fails start-up (status 101, the reason on
// standard error) rather than run as a second copy.

#include "platform/runtime/plugin.hpp"
#include "plugins/single_instance/single_instance.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zs::plugins {

class SingleInstancePlugin final : public Plugin {
public:
    using Callback = std::function<void(const AppHandle&, std::vector<std::string> args, std::string cwd)>;

    explicit SingleInstancePlugin(Callback callback) : m_callback(std::move(callback)) {}

    std::string_view name() const override { return "single-instance"; }
    // Fails only when an instance runs but does not take this launch; when no rendezvous can be used,
    // start-up goes on without listening.
    Result<void> init(const PluginContext& context) override;
    // Lets the rendezvous go at the end of the exit work, so that a launch from then on (a restart's too)
    // becomes the running instance instead of handing over to one that is ending.
    void on_exit(const AppHandle&) override { m_instance.reset(); }

private:
    Callback m_callback;
    std::unique_ptr<SingleInstance> m_instance;
};

// This process's arguments (without the program name) and working directory, as a later launch sends them.
std::vector<std::string> process_arguments();
std::string process_working_directory();

} // namespace zs::plugins
