/*
 * Gives the builder the platform plugins and ties some of them to the rest of the program. A click
 * on a notification and a second launch both lead to code that reveals "main", and the updater is
 * told the version that program_version reads from the compiled-in configuration. Start-up calls
 * this on a fresh builder, before the setup hook is set and the manifest is built.
 */
#include "app/lib/plugins.hpp"

#include "app/lib/version.hpp"
#include "app/main_window/main_window.hpp"
#include "plugins/autostart/autostart_plugin.hpp"
#include "plugins/clipboard_manager/clipboard_manager_plugin.hpp"
#include "plugins/deep_link/deep_link_plugin.hpp"
#include "plugins/dialog/dialog_plugin.hpp"
#include "plugins/global_shortcut/global_shortcut_plugin.hpp"
#include "plugins/log/log_plugin.hpp"
#include "plugins/notification/notification_plugin.hpp"
#include "plugins/process/process_plugin.hpp"
#include "plugins/shell/shell_plugin.hpp"
#include "plugins/single_instance/single_instance_plugin.hpp"
#include "plugins/store/store_plugin.hpp"
#include "plugins/updater/updater_plugin.hpp"
#include "plugins/window_state/window_state_plugin.hpp"

namespace app::lib {

void register_plugins(zs::Builder& builder) {
    using namespace zs::plugins;
    // A version that cannot be read fails the updater's init, and so start-up, with the reason.
    const auto version = program_version();
    // The calls are chained, so registration runs from top to bottom and ends with the
    // single-instance plugin. This function returns nothing, so it passes an unreadable version on
    // as an empty string and still registers the other plugins.
    builder.plugin(std::make_unique<LogPlugin>(LogPlugin::Options{.level = zs::log::Level::Info}))
        .plugin(std::make_unique<NotificationPlugin>(NotificationPlugin::Options{
            .on_click = main_window::reveal_main_window, .server = nullptr, .clock = {}}))
        .plugin(global_shortcut_plugin())
        .plugin(std::make_unique<UpdaterPlugin>(
            UpdaterPlugin::Options{.current_version = version ? version->version : std::string()}))
        .plugin(store_plugin())
        .plugin(clipboard_manager_plugin())
        .plugin(dialog_plugin())
        .plugin(process_plugin())
        .plugin(shell_plugin())
        .plugin(std::make_unique<DeepLinkPlugin>(process_arguments()))
        .plugin(std::make_unique<AutostartPlugin>(AutostartPlugin::Options{
            .launcher = AutostartPlugin::Launcher::LaunchAgent, .args = std::nullopt}))
        .plugin(std::make_unique<WindowStatePlugin>(WindowStatePlugin::Options{.flags = 0}))
        .plugin(std::make_unique<SingleInstancePlugin>(main_window::handle_second_instance));
}

} // namespace app::lib
