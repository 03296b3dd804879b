/*
 * Checks the order in which the plugins are registered and how three of them behave when
 * initialised alone over the fake runtime. Each such test makes a plugin, passes it to init_plugin
 * with a handle and, where needed, JSON settings, and then looks at the result. Two window state
 * tests go on to call on_exit, which is where the file is written, so its content is read back
 * only after that call.
 */
#include "app/lib/plugins.hpp"
#include "app/manifest/config_reader.hpp"

#include "platform/fs/fs.hpp"
#include "plugins/deep_link/deep_link_plugin.hpp"
#include "plugins/updater/updater_plugin.hpp"
#include "plugins/window_state/window_state_plugin.hpp"
#include "support/fake_runtime.hpp"
#include "support/init_plugin.hpp"
#include "support/temp_dir.hpp"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using zs::testing::FakeRuntime;
using zs::testing::init_plugin;
namespace fs = std::filesystem;

TEST(RegisterPlugins, RegistersTheThirteenInTheirOrder) {
    zs::Builder builder;
    app::lib::register_plugins(builder);
    std::vector<std::string> names;
    for (const auto& plugin : builder.plugins())
        names.emplace_back(plugin->name());
    // The vector is compared whole, so a plugin that is added, dropped or moved fails here.
    EXPECT_EQ(names, (std::vector<std::string>{"log", "notification", "global-shortcut", "updater", "store",
                                               "clipboard-manager", "dialog", "process", "shell", "deep-link",
                                               "autostart", "window-state", "single-instance"}));
}

TEST(WindowStatePlugin, WritesItsFileIntoTheApplicationDataDirectoryAtExit) {
    zs::testing::TempDir home;
    zs::PathEnvironment environment;
    environment.home = home.path().string();
    auto fake = FakeRuntime::create(environment);
    // Flags are given as 0 because init refuses the default options, as a later test shows.
    zs::plugins::WindowStatePlugin plugin({.flags = 0});
    ASSERT_TRUE(init_plugin(plugin, fake->handle()));
    // With nothing saved yet, exit still writes a file, holding an empty object.
    plugin.on_exit(fake->handle());
    auto written = zs::fs::read_file(home / ".local/share/com.zelksolen.desktop/.window-state.json");
    ASSERT_TRUE(written) << written.error().message();
    EXPECT_EQ(*written, "{}");

    zs::plugins::window_state::SavedWindow main;
    main.size = zs::PhysicalSize{1366, 768};
    plugin.save("main", main);
    plugin.on_exit(fake->handle());
    // Only the size was set, so no other field is written; the keys come out in alphabetical
    // order, height before width.
    EXPECT_EQ(*zs::fs::read_file(home / ".local/share/com.zelksolen.desktop/.window-state.json"),
              R"({"main":{"height":768,"width":1366}})");
}

TEST(WindowStatePlugin, UnwritableDirectoryIsNotFatal) {
    zs::testing::TempDir home;
    ASSERT_TRUE(zs::fs::write_file(home / "blocked", "a file where a directory should be"));
    zs::PathEnvironment environment;
    environment.home = home.path().string();
    // The data directory set here takes the place of the one under home, and since its path is a
    // regular file nothing can be created below it.
    environment.xdg_data_home = (home / "blocked").string();
    auto fake = FakeRuntime::create(environment);
    zs::plugins::WindowStatePlugin plugin({.flags = 0});
    ASSERT_TRUE(init_plugin(plugin, fake->handle()));
    plugin.on_exit(fake->handle()); // logs, returns
    EXPECT_TRUE(fs::is_regular_file(home / "blocked"));
}

TEST(WindowStatePlugin, RefusesStateFlagsItCannotRecord) {
    auto fake = FakeRuntime::create();
    zs::plugins::WindowStatePlugin plugin({});
    EXPECT_FALSE(init_plugin(plugin, fake->handle()));
}

TEST(ManifestSettings, UpdaterAndDeepLinkReadTheirOwnAndRefuseMalformedOnes) {
    auto fake = FakeRuntime::create();
    const zs::plugins::UpdaterPlugin::Options version{.current_version = "1.0.0"};
    const std::string key =
        app::manifest::base64_encode(zs::testing::read_text(ZS_SOURCE_DIR "/config/updater.pub"));
    zs::plugins::UpdaterPlugin updater(version);
    ASSERT_TRUE(init_plugin(updater, fake->handle(),
                            {{"endpoints", {"https://a.test/u/{{target}}"}}, {"pubkey", key}}));
    // The placeholder is kept as text: initialising does not fill in {{target}}.
    EXPECT_EQ(updater.endpoints(), (std::vector<std::string>{"https://a.test/u/{{target}}"}));
    EXPECT_EQ(updater.pubkey(), key);
    EXPECT_FALSE(
        init_plugin(zs::plugins::UpdaterPlugin(version), fake->handle(), {{"endpoints", "https://a.test"}}));
    EXPECT_FALSE(init_plugin(zs::plugins::UpdaterPlugin(version), fake->handle(),
                             {{"endpoints", {1}}, {"pubkey", key}}));
    // Plain http is refused; the key and the list are in order, so the scheme is what fails.
    EXPECT_FALSE(init_plugin(zs::plugins::UpdaterPlugin(version), fake->handle(),
                             {{"endpoints", {"http://a.test/u"}}, {"pubkey", key}}));
    EXPECT_FALSE(init_plugin(zs::plugins::UpdaterPlugin(version), fake->handle(),
                             {{"endpoints", {"https://a.test/u"}}, {"pubkey", "cHVi"}}));
    // The settings are good here; the version with two parts instead of three is what makes init
    // fail.
    EXPECT_FALSE(init_plugin(zs::plugins::UpdaterPlugin({.current_version = "1.0"}), fake->handle(),
                             {{"endpoints", {"https://a.test/u"}}, {"pubkey", key}}));

    zs::plugins::DeepLinkPlugin deep_link;
    ASSERT_TRUE(init_plugin(deep_link, fake->handle(), {{"desktop", {{"schemes", {"zelksolen"}}}}}));
    EXPECT_EQ(deep_link.schemes(), (std::vector<std::string>{"zelksolen"}));
    EXPECT_FALSE(
        init_plugin(zs::plugins::DeepLinkPlugin(), fake->handle(), {{"desktop", {{"schemes", {""}}}}}));
    EXPECT_FALSE(init_plugin(zs::plugins::DeepLinkPlugin(), fake->handle(), {{"mobile", nullptr}}));
    // Settings may be absent altogether, while the object in the call before, which has only
    // "mobile", is refused.
    EXPECT_TRUE(init_plugin(zs::plugins::DeepLinkPlugin(), fake->handle(), nullptr));
}

} // namespace
