// The commands a fully built application serves, against what the manifest grants: the real built-in
// services and plugins registered on the fake runtime. Every granted platform and plugin key is either
// served or listed below as not served yet; the list shrinks as commands land, and the test fails where
// the list and the application disagree.

#include "app/lib/dispatch_command.hpp"
#include "app/lib/plugins.hpp"
#include "app/manifest/build_app_manifest.hpp"
#include "platform/app/builder.hpp"
#include "platform/app/manifest.hpp"
#include "platform/core/logger.hpp"
#include "support/fake_runtime.hpp"
#include "support/scoped_environment.hpp"
#include "support/temp_dir.hpp"

#include <cstdlib>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <set>

namespace {

using zs::testing::FakeRuntime;

// Granted to the page, and answered "not found" until their service or plugin registers them.
const std::set<std::string> not_yet_served{};

// The application as start-up builds it, with both capabilities, in a home of its own.
class BuiltApplication : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(home / "run");
        zs::Builder builder;
        app::lib::register_plugins(builder);
        builder.invoke_handler(app::lib::dispatch_command);
        auto spec = zs::application_spec(
            app::manifest::build_app_manifest({}, app::manifest::Capabilities::ProductionAndDevelopment));
        auto built = builder.build(
            std::move(spec), [this](const zs::RuntimeOptions&) -> zs::Result<std::shared_ptr<zs::Services>> {
                zs::PathEnvironment environment;
                environment.home = home.path().string();
                fake = FakeRuntime::create(environment);
                return fake->backend();
            });
        ASSERT_TRUE(built) << built.error().message();
        app = std::move(*built);
    }
    void TearDown() override {
        app.reset();
        zs::log::init({}); // the log plugin pointed the process's logger into this home
    }

    zs::testing::TempDir home;
    // No running copy of the program is met here.
    zs::testing::ScopedEnvironment runtime_directory{"XDG_RUNTIME_DIR", (home / "run").c_str()};
    std::shared_ptr<FakeRuntime> fake;
    std::unique_ptr<zs::Application> app;
};

TEST_F(BuiltApplication, ServesEveryGrantedPlatformAndPluginKeyOrListsItAsNotServedYet) {
    ASSERT_NE(app->manifest(), nullptr);
    const zs::CommandRegistry& commands = app->commands();
    EXPECT_TRUE(commands.closed());
    EXPECT_EQ(commands.failure(), std::nullopt);

    std::set<std::string> granted;
    for (const auto& [key, grants] : app->manifest()->authority.granted())
        if (key.starts_with(zs::plugin_key_prefix))
            granted.insert(key);
    EXPECT_EQ(granted.size(), 154u);

    for (const std::string& key : granted) {
        if (not_yet_served.contains(key))
            EXPECT_FALSE(commands.contains(key)) << key << " is served: take it off the list";
        else
            EXPECT_TRUE(commands.contains(key)) << key << " is granted but not served";
    }
    for (const std::string& key : not_yet_served)
        EXPECT_TRUE(granted.contains(key)) << key << " is listed but not granted";
}

TEST_F(BuiltApplication, AnswersTheProgramsNineGrantedKeys) {
    std::vector<std::string> program_keys;
    for (const auto& [key, grants] : app->manifest()->authority.granted())
        if (!key.starts_with(zs::plugin_key_prefix))
            program_keys.push_back(key);
    EXPECT_EQ(program_keys, app::lib::program_commands().keys());
    ASSERT_NE(fake->command_bridge(), nullptr);

    for (const std::string& key : program_keys) {
        std::vector<std::string> answers;
        zs::BridgeCall call;
        call.key = key;
        call.origin = fake->command_bridge()->local_content().classify("http://localhost:5173");
        call.window_label = "main";
        call.webview_label = "main";
        call.read_arguments = [] { return std::string("{}"); };
        fake->command_bridge()->invoke(
            std::move(call), [&](const zs::InvokeResponse& response) { answers.push_back(response.json); });
        fake->run_tasks();
        fake->run_posted();
        ASSERT_EQ(answers.size(), 1u) << key;
        // Served, whatever the command made of it ("Main window not found" is a served answer).
        EXPECT_NE(answers[0], zs::InvokeResponse::error(zs::not_found_message(key)).json) << key;
        EXPECT_NE(answers[0], zs::InvokeResponse::error(zs::not_allowed_message(key)).json) << key;
    }
}

} // namespace
