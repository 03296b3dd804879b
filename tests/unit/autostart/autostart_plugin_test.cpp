#include "app/setup/setup.hpp"
#include "plugins/autostart/autostart_plugin.hpp"
#include "support/fake_runtime.hpp"
#include "support/init_plugin.hpp"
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

    EXPECT_EQ(app::setup::setup_enable_autostart(app), true);
    EXPECT_TRUE(std::filesystem::exists(home / ".config/autostart/com.zelksolen.desktop.desktop"));
    EXPECT_EQ(app::setup::setup_disable_autostart(app), false);

    auto second = zs::testing::init_plugin(program_plugin(), app);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message(), "a launch-at-login service is already provided");
}

} // namespace
