#include "plugins/autostart/autostart_plugin.hpp"

#include "platform/services/autostart/autostart_service.hpp"
#include "plugins/autostart/autostart_xdg.hpp"

#include <vector>

namespace zs::plugins {

namespace {

void answer(const CommandCall& call, const Result<void>& done) {
    if (done)
        call.resolver.resolve(nullptr);
    else
        call.resolver.reject(done.error().message());
}

} // namespace

Result<void> AutostartPlugin::init(const PluginContext& context) {
    const AppHandle& app = context.app;
    // On Linux the counterpart of a launch agent is an XDG autostart entry; it starts the program with no
    // arguments, which is what the options ask for.
    if (m_options.args && !m_options.args->empty())
        return fail_message("launch at login with extra arguments is not supported");
    auto provided = context.provide<AutostartService>(
        std::make_shared<XdgAutostart>(app.path(), XdgAutostart::Options{.file_stem = app.path().identifier(),
                                                                         .name = app.product_name(),
                                                                         .executable = std::nullopt}));
    if (!provided)
        return provided;

    // The page's commands act on the same service as the program's setup commands: on the main thread, so
    // that they take effect in the order the page called them.
    CommandRegistry& commands = context.commands;
    std::vector<Result<void>> added;
    added.push_back(commands.add(context.key("enable"), CommandThread::Main, [](const CommandCall& call) {
        answer(call, zs::autostart(call.app).enable());
    }));
    added.push_back(commands.add(context.key("disable"), CommandThread::Main, [](const CommandCall& call) {
        answer(call, zs::autostart(call.app).disable());
    }));
    added.push_back(commands.add(context.key("is_enabled"), CommandThread::Main, [](const CommandCall& call) {
        auto enabled = zs::autostart(call.app).is_enabled();
        if (!enabled)
            return call.resolver.reject(enabled.error().message());
        call.resolver.resolve(*enabled);
    }));
    for (auto& result : added)
        if (!result)
            return result;
    return {};
}

} // namespace zs::plugins
