// The updater's four commands from a page in window "main", through the real bridge and task pool while
// the GTK main loop runs: an update offered by a local HTTPS feed is downloaded, installed for the user,
// and then starts from the install's stable link.

#include "app/lib/dispatch_command.hpp"
#include "bridge_app.hpp"
#include "https_server.hpp"
#include "loopback_server.hpp"
#include "plugins/updater/updater_plugin.hpp"
#include "support/run_command.hpp"
#include "updater_fixtures.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using zs::gui::BridgeApp;
using zs::gui::HttpRequest;
using zs::gui::HttpResponse;
using zs::gui::LoopbackServer;
using zs::testing::updater::HttpsServer;
using zs::testing::updater::SigningKey;

// The updater as the program has it, running from version 1.0.0 of a per-user install made in the test's
// home when the application initialises it, with the test's feed, key and authority.
class TestUpdater final : public zs::Plugin {
public:
    TestUpdater(std::string endpoint, std::string key)
        : m_endpoint(std::move(endpoint)), m_key(std::move(key)) {}

    std::string_view name() const override { return "updater"; }
    // Builds the real plugin here and not in the constructor, because the install has to lie in a
    // data directory that is known only from the context. A failed path lookup is returned before
    // anything is made.
    zs::Result<void> init(const zs::PluginContext& context) override {
        auto data = context.app.path().app_data_dir();
        if (!data)
            return zs::fail(data.error());
        // The app's own data directory is one level below the data home. The install goes under
        // the parent, and the fixture later looks for the `current` link and the version
        // directories there.
        m_data_home = data->parent_path();
        m_updater = std::make_unique<zs::plugins::UpdaterPlugin>(zs::plugins::UpdaterPlugin::Options{
            .current_version = "1.0.0",
            .http = {.trust_anchor = zs::testing::updater::test_certificates().authority},
            .executable = zs::testing::updater::make_install(m_data_home, "1.0.0"),
        });
        // The inner braces make `endpoints` an array holding one string. The wrapped plugin gets
        // the same app, name and command registry as this wrapper, so its commands are reached
        // under `updater`, but with these settings in place of the context's.
        const nlohmann::json settings{{"endpoints", {m_endpoint}}, {"pubkey", m_key}};
        return m_updater->init({context.app, context.name, settings, context.commands});
    }

    // Empty until `init` has run, so it is of use only once the application is up.
    const fs::path& data_home() const { return m_data_home; }

private:
    std::string m_endpoint, m_key;
    fs::path m_data_home;
    std::unique_ptr<zs::plugins::UpdaterPlugin> m_updater;
};

// Joins a signed feed, a loopback page and the app into one setup. The page's calls go over the
// bridge to the wrapped updater, which fetches the manifest and then the archive from `serve`; the
// tests then look at the install left on disk.
class UpdaterPage : public ::testing::Test {
protected:
    // The app is made last, in the body, since the plugin needs the feed's address and the public
    // key, and both come from members already built.
    UpdaterPage() {
        std::vector<std::unique_ptr<zs::Plugin>> plugins;
        // The updater fills in the placeholders itself: for this install the request becomes
        // /updates/linux/, the host's architecture, then /1.0.0, which is the one manifest path
        // `serve` knows.
        auto updater = std::make_unique<TestUpdater>(
            feed.url("/updates/{{target}}/{{arch}}/{{current_version}}"), key.public_base64());
        // The plain pointer is taken before ownership moves into the application. It must not be
        // used after `bridge_app` is gone.
        test_updater = updater.get();
        plugins.push_back(std::move(updater));
        bridge_app = std::make_unique<BridgeApp>(app::lib::dispatch_command, std::move(plugins));
    }

    // Answers the feed's two paths, and 404 for anything else, so a wrongly expanded endpoint
    // shows up as a failed check. The signature is made over the same bytes that the archive path
    // serves; if the two differed, the download would not match what was signed.
    zs::testing::updater::HttpAnswer serve(const std::string& path) const {
        if (path == fmt::format("/updates/linux/{}/1.0.0", zs::plugins::updater::host_arch()))
            return zs::testing::updater::answer(
                200, "OK",
                nlohmann::json{{"version", "1.2.0"},
                               {"pub_date", "2026-11-02T10:00:00Z"},
                               {"notes", "Faster start"},
                               {"platforms",
                                {{"linux-" + std::string(zs::plugins::updater::host_arch()),
                                  {{"url", feed.url("/update.tar.gz")},
                                   {"signature", zs::testing::updater::base64(key.sign(archive))}}}}}}
                    .dump());
        if (path == "/update.tar.gz")
            return zs::testing::updater::answer(200, "OK", archive);
        return zs::testing::updater::answer(404, "Not Found", "");
    }

    // Runs the calls in the page, one after the other, and gives what each settled with.
    std::string run_in_page(const std::vector<std::string>& commands) {
        WebKitWebView* view = bridge_app->open("main", page.localhost_url("/"));
        if (!view)
            return "the page did not load";
        std::string script = "const out = [];\n";
        // Each call is awaited before the next starts, because a download depends on the check
        // before it. Rejections become text beginning with `error`, so a failing call leaves its
        // line in the result and the later calls still run.
        for (const std::string& command : commands)
            script +=
                "out.push(await window.__ZS_INTERNALS__.invoke('plugin:updater|" + command +
                "', {}).then((v) => 'ok ' + JSON.stringify(v), (e) => 'error ' + JSON.stringify(e)));\n";
        script += "return out.join('\\n');\n";
        return bridge_app->run(view, script);
    }

    // Runs the program through the `current` link, not through a version directory, so the answer
    // shows which version the link leads to after the install.
    std::string started_version() const {
        return zs::testing::run_command(
                   {(test_updater->data_home() / "zelk-solen/current/bin/zelk-solen").string(), "--version"})
            .output;
    }

    // The order of these members matters. `serve` reads the key and the archive, so both come
    // before the feed, and the application, declared last, is destroyed first while its servers
    // still stand.
    const SigningKey key = SigningKey::generate();
    const std::string archive = zs::testing::updater::release_archive("1.2.0");
    HttpsServer feed{[this](const std::string& path) { return serve(path); }};
    LoopbackServer page{[](const HttpRequest&) {
        HttpResponse response;
        response.body = "<!doctype html><p>workspace</p>";
        return response;
    }};
    TestUpdater* test_updater = nullptr;
    std::unique_ptr<BridgeApp> bridge_app;
};

TEST_F(UpdaterPage, ChecksDownloadsAndInstallsAnUpdateThatStartsNextTime) {
    const std::string settled = run_in_page({"check", "download", "install"});
    EXPECT_EQ(settled,
              "ok {\"version\":\"1.2.0\",\"current_version\":\"1.0.0\",\"date\":\"2026-11-02T10:00:00Z\","
              "\"notes\":\"Faster start\"}\nok null\nok null");
    // The install moved the link from 1.0.0 to the new version.
    EXPECT_EQ(started_version(), "Zelk Solen 1.2.0\n");
    // The version that was running is still on disk beside the new one.
    EXPECT_TRUE(fs::exists(test_updater->data_home() / "zelk-solen/versions/1.0.0/bin/zelk-solen"));
}

TEST_F(UpdaterPage, DownloadAndInstallInOneCall) {
    // The first call comes before any check and must fail without spoiling what follows: the same
    // command succeeds once a check has found the update.
    const std::string settled = run_in_page({"download_and_install", "check", "download_and_install"});
    EXPECT_EQ(
        settled,
        "error \"Command plugin:updater|download_and_install: there is no update to download: check for "
        "one first\"\nok "
        "{\"version\":\"1.2.0\",\"current_version\":\"1.0.0\",\"date\":\"2026-11-02T10:00:00Z\","
        "\"notes\":\"Faster start\"}\nok null");
    EXPECT_EQ(started_version(), "Zelk Solen 1.2.0\n");
}

TEST_F(UpdaterPage, TheDownloadsProgressReachesThePageThatAskedUpToTheWholeArchive) {
    WebKitWebView* view = bridge_app->open("main", page.localhost_url("/"));
    ASSERT_TRUE(view);
    // The listener is registered before the download starts, so no early progress is missed.
    // Events may reach the page after the command has settled, hence the polling until the last
    // one has `received` equal to `total`; the length test guards the time before the first event.
    // Equal neighbours still count as rising.
    const std::string heard = bridge_app->run(
        view,
        "const got = [];\n"
        "const handler = window.__ZS_INTERNALS__.transformCallback((e) => got.push(e.payload));\n"
        "await window.__ZS_INTERNALS__.invoke('plugin:event|listen', {event: 'zs:updater:progress', "
        "handler});\n"
        "await window.__ZS_INTERNALS__.invoke('plugin:updater|check', {});\n"
        "await window.__ZS_INTERNALS__.invoke('plugin:updater|download', {});\n"
        "await new Promise((resolve) => {\n"
        "  const check = () => got.length && got[got.length - 1].received === got[got.length - 1].total\n"
        "      ? resolve() : setTimeout(check, 5);\n"
        "  check();\n"
        "});\n"
        "const rising = got.every((p, i) => i === 0 || p.received >= got[i - 1].received);\n"
        "return [rising, got[got.length - 1].received, got[got.length - 1].total].join();");
    // Both figures must be the archive's size in bytes, so a total that merely agrees with itself
    // is not enough.
    EXPECT_EQ(heard, "true," + std::to_string(archive.size()) + "," + std::to_string(archive.size()));
}

} // namespace
