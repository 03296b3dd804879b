/*
 * Checks that the autostart plugin provides one launch-at-login service, shared by the program's
 * setup functions and the page's plugin commands. Initialising the plugin registers the service
 * with the app; after that both routes create, remove and query the same desktop entry under the
 * configuration directory. Each test uses a temporary home, so its entry is separate from the
 * others'.
 */
#include "app/setup/setup.hpp"
#include "platform/fs/fs.hpp"
#include "plugins/autostart/autostart_plugin.hpp"
#include "support/fake_runtime.hpp"
#include "support/init_plugin.hpp"
#include "support/plugin_calls.hpp"
#include "support/temp_dir.hpp"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using zs::plugins::AutostartPlugin;

AutostartPlugin program_plugin() {
    return AutostartPlugin({.launcher = AutostartPlugin::Launcher::LaunchAgent, .args = std::nullopt});
}

TEST(AutostartPlugin, ProvidesTheLaunchAtLoginServiceTheProgramsCommandsUse) {
    zs::testing::TempDir home;
    auto fake = zs::testing::FakeRuntime::create(zs::PathEnvironment{.home = home.path().string()});
    const zs::AppHandle app = fake->handle();
    auto plugin = program_plugin();
    ASSERT_TRUE(zs::testing::init_plugin(plugin, app));
    ASSERT_NE(app.service<zs::AutostartService>(), nullptr);

    // The setup functions return the state after the call, so enabling gives true and disabling
    // gives false.
    EXPECT_EQ(app::setup::setup_enable_autostart(app), true);
    EXPECT_TRUE(std::filesystem::exists(home / ".config/autostart/com.zelksolen.desktop.desktop"));
    EXPECT_EQ(app::setup::setup_disable_autostart(app), false);

    // The service from the first plugin is still registered, so a second plugin is refused instead
    // of replacing it.
    auto second = zs::testing::init_plugin(program_plugin(), app);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message(), "a launch-at-login service is already provided");
}

// The page's commands act on the same entry as the program's setup commands, in either direction.
TEST(AutostartPlugin, ThePagesCommandsShareTheProgramsLaunchAtLogin) {
    zs::testing::TempDir home;
    auto plugin = program_plugin();
    zs::testing::PluginCalls calls(plugin, zs::PathEnvironment{.home = home.path().string()});
    EXPECT_EQ(calls.commands().keys(),
              (std::vector<std::string>{"plugin:autostart|disable", "plugin:autostart|enable",
                                        "plugin:autostart|is_enabled"}));
    const zs::AppHandle app = calls.runtime().handle();
    const auto entry = home / ".config/autostart/com.zelksolen.desktop.desktop";

    EXPECT_EQ(calls.call("is_enabled", nlohmann::json::object()), zs::testing::ok(false));
    // Enabling answers with null, not the new state, and an unknown argument does not make it
    // fail.
    EXPECT_EQ(calls.call("enable", {{"ignored", 1}}), zs::testing::ok(nullptr));
    EXPECT_TRUE(std::filesystem::is_regular_file(entry));
    EXPECT_EQ(calls.call("is_enabled", nlohmann::json::object()), zs::testing::ok(true));
    EXPECT_EQ(app::setup::setup_check_autostart(app), true);
    EXPECT_EQ(calls.call("disable", nlohmann::json::object()), zs::testing::ok(nullptr));
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_EQ(app::setup::setup_enable_autostart(app), true);
    EXPECT_EQ(calls.call("is_enabled", nlohmann::json::object()), zs::testing::ok(true));
    EXPECT_EQ(calls.call("disable", nlohmann::json::object()), zs::testing::ok(nullptr));
    // The entry is already gone at this point; disabling again must still succeed.
    EXPECT_EQ(calls.call("disable", nlohmann::json::object()), zs::testing::ok(nullptr));
    EXPECT_EQ(app::setup::setup_check_autostart(app), false);
}

TEST(AutostartPlugin, AFailureReachesThePageAsItsMessage) {
    zs::testing::TempDir home;
    // A regular file takes the place of the configuration directory, so no autostart directory can
    // be created beneath it and enabling has to fail.
    ASSERT_TRUE(zs::fs::write_file(home / "config", "a file where the configuration directory should be"));
    auto plugin = program_plugin();
    zs::testing::PluginCalls calls(
        plugin,
        zs::PathEnvironment{.home = home.path().string(), .xdg_config_home = (home / "config").string()});
    const std::string answer = calls.call("enable", nlohmann::json::object());
    // Only the start of the message is compared, up to the path under the configuration directory,
    // which leaves the system's own error text open.
    EXPECT_TRUE(
        answer.starts_with("error \"Command plugin:autostart|enable: cannot create the autostart directory " +
                           (home / "config").string()))
        << answer;
    // With the same broken directory the query still answers false instead of an error, since no
    // entry can exist there.
    EXPECT_EQ(calls.call("is_enabled", nlohmann::json::object()), zs::testing::ok(false));
}

} // namespace
