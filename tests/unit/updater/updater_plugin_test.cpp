// The updater plugin's four page commands, called as the bridge calls them, against a local HTTPS feed;
// and its tidying once a new version has started.

#include "app/manifest/config_reader.hpp"
#include "https_server.hpp"
#include "platform/runtime/command_registry.hpp"
#include "plugins/updater/updater_plugin.hpp"
#include "support/fake_runtime.hpp"
#include "support/init_plugin.hpp"
#include "support/run_command.hpp"
#include "support/scoped_environment.hpp"
#include "support/temp_dir.hpp"
#include "updater_fixtures.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using zs::testing::FakeRuntime;
using zs::testing::TempDir;
using zs::testing::updater::answer;
using zs::testing::updater::HttpsServer;
using zs::testing::updater::SigningKey;

// Keeps a feed server, the plugin and its command registry together for one test. A test calls
// start with the path the program claims to run from, then uses call as the page would; the server
// builds its answers from feed and archive when asked.
class UpdaterPluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A proxy from the surrounding environment would otherwise take the requests meant for the
        // local server.
        for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy"})
            environment.set(name, nullptr);
        zs::PathEnvironment paths;
        paths.home = home.path().string();
        runtime = FakeRuntime::create(paths);
        // The feed is composed on each request, because it holds the server's own address, known
        // only once the server exists.
        server = std::make_unique<HttpsServer>([this](const std::string& path) {
            if (path == fmt::format("/updates/linux/{}/1.0.0", zs::plugins::updater::host_arch()))
                return answer(200, "OK", feed());
            if (path == "/files/update.tar.gz")
                return answer(200, "OK", archive);
            return answer(404, "Not Found", "");
        });
    }
    // Runs before the members are destroyed, so tasks a test left queued go while the plugin they
    // came from is still there.
    void TearDown() override { runtime->drop_pending(); }

    std::string feed() const {
        // The signature is encoded twice over: the signature file has base64 lines of its own, and
        // its whole text is encoded again for the JSON. There is no pub_date here, which is why a
        // check reports a null date.
        return json{{"version", "1.2.0"},
                    {"notes", "New tray menu"},
                    {"platforms",
                     {{"linux-" + std::string(zs::plugins::updater::host_arch()),
                       {{"url", server->url("/files/update.tar.gz")},
                        {"signature", zs::testing::updater::base64(key.sign(archive))}}}}}}
            .dump();
    }

    // The plugin as the program makes it, with the manifest's key in its settings; in builds with the
    // development capability, the test's key and authority come in through the environment.
    void start(const fs::path& executable) {
        // Both variables are in place before the plugin is made and initialised.
        environment.set("ZS_TEST_UPDATER_PUBKEY", key.public_base64().c_str());
        environment.set("ZS_TEST_UPDATER_CA", zs::testing::updater::test_certificates().authority.c_str());
        plugin = std::make_unique<zs::plugins::UpdaterPlugin>(
            zs::plugins::UpdaterPlugin::Options{.current_version = "1.0.0", .executable = executable});
        commands = std::make_unique<zs::CommandRegistry>();
        // These settings carry the key from config/updater.pub, while the feed is signed with the
        // test's own key. The tests that talk to the feed are therefore compiled only with
        // ZS_DEV_CAPABILITY. The placeholders in the endpoint are left for the plugin to fill in.
        const json settings{{"endpoints", {server->url("/updates/{{target}}/{{arch}}/{{current_version}}")}},
                            {"pubkey", app::manifest::base64_encode(
                                           zs::testing::read_text(ZS_SOURCE_DIR "/config/updater.pub"))}};
        auto initialised = zs::testing::init_plugin(*plugin, runtime->handle(), settings, commands.get());
        // A failed assertion here leaves start but not the test that called it, which goes on to
        // its next line.
        ASSERT_TRUE(initialised) << initialised.error().message();
        commands->close();
    }

    // What the page's call settles with: "ok <json>" or "error <json>".
    std::string call(const std::string& command) {
        zs::InvokeRequest request;
        request.command = "plugin:updater|" + command;
        request.args = json::object();
        std::vector<std::string> answers;
        zs::Resolver resolver([&](zs::InvokeResponse response) {
            answers.push_back((response.ok ? "ok " : "error ") + response.json);
        });
        EXPECT_EQ(commands->thread(request.command), zs::CommandThread::Pool) << command;
        if (!commands->dispatch(runtime->handle(), request, resolver))
            return "not registered";
        // The tasks run before the posted work, so that whatever a task posts is picked up by the
        // next line.
        runtime->run_tasks();
        runtime->run_posted();
        // A command must settle exactly once; a second answer fails the test as much as none.
        EXPECT_EQ(answers.size(), 1u) << command;
        return answers.empty() ? "no answer" : answers.front();
    }

    // Starts the program through the `current` link, so the output tells which version the link
    // names, not merely which ones are on disk.
    std::string started_version() const {
        return zs::testing::run_command(
                   {(data_home() / "zelk-solen/current/bin/zelk-solen").string(), "--version"})
            .output;
    }
    fs::path data_home() const { return home / ".local/share"; }

    zs::testing::ScopedEnvironment environment;
    TempDir home;
    std::shared_ptr<FakeRuntime> runtime;
    // The key and the archive are declared before the server and so outlive it; its handler reads
    // both.
    const SigningKey key = SigningKey::generate();
    const std::string archive = zs::testing::updater::release_archive("1.2.0");
    std::unique_ptr<HttpsServer> server;
    std::unique_ptr<zs::plugins::UpdaterPlugin> plugin;
    std::unique_ptr<zs::CommandRegistry> commands;
};

#ifdef ZS_DEV_CAPABILITY
// Takes the commands in the wrong order first, to show that install needs a download and download
// needs a check. The download alone leaves 1.0.0 as the version that starts; only install changes
// it.
TEST_F(UpdaterPluginTest, ChecksDownloadsAndInstallsForThePage) {
    start(zs::testing::updater::make_install(data_home(), "1.0.0"));
    EXPECT_EQ(commands->keys(),
              (std::vector<std::string>{"plugin:updater|check", "plugin:updater|download",
                                        "plugin:updater|download_and_install", "plugin:updater|install"}));
    EXPECT_EQ(call("install"), "error \"Command plugin:updater|install: there is no downloaded update to "
                               "install: download it first\"");
    EXPECT_EQ(
        call("download"),
        "error \"Command plugin:updater|download: there is no update to download: check for one first\"");
    EXPECT_EQ(call("check"),
              R"(ok {"version":"1.2.0","current_version":"1.0.0","date":null,"notes":"New tray menu"})");
    EXPECT_EQ(call("download"), "ok null");
    EXPECT_EQ(started_version(), "Zelk Solen 1.0.0\n");
    EXPECT_EQ(call("install"), "ok null");
    EXPECT_EQ(started_version(), "Zelk Solen 1.2.0\n");
}

TEST_F(UpdaterPluginTest, DownloadAndInstallIsOneCall) {
    start(zs::testing::updater::make_install(data_home(), "1.0.0"));
    ASSERT_TRUE(call("check").starts_with("ok {"));
    EXPECT_EQ(call("download_and_install"), "ok null");
    EXPECT_EQ(started_version(), "Zelk Solen 1.2.0\n");
}

TEST_F(UpdaterPluginTest, ACopyOutsideTheUserInstallChecksButDoesNotInstall) {
    // Only the path matters here: it lies outside the data home, and no program has to exist
    // there.
    start("/usr/bin/zelk-solen");
    EXPECT_TRUE(call("check").starts_with("ok {"));
    const std::string refusal =
        ": this copy was installed by the system's package manager, which updates it\"";
    EXPECT_EQ(call("download_and_install"), "error \"Command plugin:updater|download_and_install" + refusal);
    EXPECT_EQ(call("install"), "error \"Command plugin:updater|install" + refusal);
    // The one request is the check's, so both refusals came before any download.
    EXPECT_EQ(server->requests().size(), 1u);
}
#endif

// Builds by hand the state an update leaves behind: two versions, `current` naming the new one and
// a pending-update file that names the old one.
TEST_F(UpdaterPluginTest, TheOldVersionGoesOnceTheNewOneStarts) {
    const fs::path old_program = zs::testing::updater::make_install(data_home(), "1.0.0");
    const fs::path root = data_home() / "zelk-solen";
    fs::create_directories(root / "versions/1.2.0/bin");
    // The copied script still answers 1.0.0, which does not matter as this test only looks at
    // paths.
    fs::copy_file(old_program, root / "versions/1.2.0/bin/zelk-solen");
    // The old link has to go first, since creating a link over an existing name fails.
    fs::remove(root / "current");
    fs::create_directory_symlink("versions/1.2.0", root / "current");
    zs::testing::write_text(root / "pending-update", R"({"previous":"1.0.0","version":"1.2.0"})");

    start(root / "versions/1.2.0/bin/zelk-solen");
    // Starting only queues the tidying, as one task; the removals are looked for after run_tasks.
    EXPECT_EQ(runtime->pending_tasks(), 1u) << "the tidying waits on the task pool";
    runtime->run_tasks();
    EXPECT_FALSE(fs::exists(root / "versions/1.0.0"));
    EXPECT_FALSE(fs::exists(root / "pending-update"));
    EXPECT_TRUE(fs::exists(root / "versions/1.2.0/bin/zelk-solen"));
}

// Null settings leave the plugin without commands, yet its initialisation still succeeds.
TEST_F(UpdaterPluginTest, ServesNothingWithoutSettings) {
    zs::plugins::UpdaterPlugin bare({.current_version = "1.0.0"});
    zs::CommandRegistry registry;
    ASSERT_TRUE(zs::testing::init_plugin(bare, runtime->handle(), nullptr, &registry));
    EXPECT_TRUE(registry.keys().empty());
}

} // namespace
