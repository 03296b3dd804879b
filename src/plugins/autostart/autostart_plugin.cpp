#include "plugins/autostart/autostart_plugin.hpp"

#include "plugins/autostart/autostart_xdg.hpp"

namespace zs::plugins {

Result<void> AutostartPlugin::init(const PluginContext& context) {
    const AppHandle& app = context.app;
    // On Linux the counterpart of a launch agent is an XDG autostart entry; it starts the program with no
    // arguments, which is what the options ask for.
    if (m_options.args && !m_options.args->empty())
        return fail_message("launch at login with extra arguments is not supported");
    return context.provide<AutostartService>(
        std::make_shared<XdgAutostart>(app.path(), XdgAutostart::Options{.file_stem = app.path().identifier(),
                                                                         .name = app.product_name(),
                                                                         .executable = std::nullopt}));
}

} // namespace zs::plugins
