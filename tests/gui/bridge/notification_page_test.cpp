// The notification plugin through the real bridge in a real page, against the tests' own notification server
// on the test session bus: the page asks for permission with the web views' prompt, its notification reaches
// the server, a click on it comes back as an event and brings the main window forward, and a page without a
// server gets a readable error.

#include "app/lib/dispatch_command.hpp"
#include "bridge_app.hpp"
#include "loopback_server.hpp"
#include "platform/services/webview/site_permission_service.hpp"
#include "plugins/notification/notification_plugin.hpp"
#include "support/fake_notification_server.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::ElementsAre;
using zs::gui::BridgeApp;
using zs::gui::HttpRequest;
using zs::gui::HttpResponse;
using zs::gui::LoopbackServer;

class NotificationPage : public ::testing::Test {
protected:
    void start() {
        std::vector<std::unique_ptr<zs::Plugin>> plugins;
        plugins.push_back(
            std::make_unique<zs::plugins::NotificationPlugin>(zs::plugins::NotificationPlugin::Options{
                .on_click = [this](const zs::AppHandle&) { ++reveals; }, .server = nullptr, .clock = {}}));
        bridge_app = std::make_unique<BridgeApp>(app::lib::dispatch_command, std::move(plugins),
                                                 zs::gtk::WebViewHooks{.permission_answer = true});
        view = bridge_app->open("main", page.localhost_url("/"));
        ASSERT_NE(view, nullptr);
    }

    // Runs the calls in the page, one after the other, and gives what each settled with.
    std::string calls(const std::vector<std::pair<std::string, std::string>>& commands) {
        std::string script = "const out = [];\n";
        for (const auto& [command, args] : commands)
            script += "out.push(await window.__ZS_INTERNALS__.invoke('plugin:notification|" + command +
                      "', " + args +
                      ").then((v) => 'ok ' + JSON.stringify(v), (e) => 'error ' + JSON.stringify(e)));\n";
        script += "return out.join('\\n');\n";
        return bridge_app->run(view, script);
    }

    std::string origin() const {
        std::string url = page.localhost_url("/");
        return url.substr(0, url.size() - 1);
    }

    LoopbackServer page{[](const HttpRequest&) {
        HttpResponse response;
        response.body = "<!doctype html><p>workspace</p>";
        return response;
    }};
    int reveals = 0;
    std::unique_ptr<BridgeApp> bridge_app;
    WebKitWebView* view = nullptr;
};

TEST_F(NotificationPage, ANotificationReachesTheServerAndAClickOnItComesBackAndRevealsTheProgram) {
    zs::testing::FakeNotificationServer server;
    ASSERT_TRUE(server.owns_name());
    start();
    EXPECT_EQ(calls({{"permission_state", "{}"},
                     {"notify", "{title: 'Before'}"},
                     {"request_permission", "{}"},
                     {"is_permission_granted", "{}"},
                     {"register_listener", "{event: 'action'}"},
                     {"notify", "{title: 'Hello', body: 'World', extra: {chat: 7}}"}}),
              "ok \"prompt\"\n"
              "error \"Command plugin:notification|notify: notifications are not allowed for " +
                  origin() +
                  " yet: ask with request_permission first\"\n"
                  "ok \"granted\"\nok true\nok \"zs:notification:action\"\nok 1");
    // The answer is the web views' own: remembered for the origin where their prompt looks.
    auto prompts = bridge_app->app().service<zs::SitePermissionService>();
    ASSERT_TRUE(prompts);
    EXPECT_EQ(prompts->decision(origin(), zs::SitePermission::Notifications), true);

    ASSERT_TRUE(server.wait_for_notified(1));
    const auto shown = server.notified().at(0);
    EXPECT_EQ(shown.summary, "Hello");
    EXPECT_EQ(shown.body, "World");

    // The page listens to the event register_listener named.
    ASSERT_EQ(bridge_app->run(view,
                              "window.got = [];\n"
                              "const handler = window.__ZS_INTERNALS__.transformCallback(\n"
                              "    (e) => window.got.push(e.event + ' ' + JSON.stringify(e.payload)));\n"
                              "return typeof await window.__ZS_INTERNALS__.invoke('plugin:event|listen',\n"
                              "    {event: 'zs:notification:action', handler});"),
              "number");
    server.invoke_action(shown.id, "default");
    ASSERT_TRUE(bridge_app->run_until([&] { return reveals == 1; }));
    EXPECT_EQ(bridge_app->run(view,
                              "return await new Promise((resolve) => {\n"
                              "  const check = () => window.got.length ? resolve(window.got.join('|'))\n"
                              "                                       : setTimeout(check, 5);\n"
                              "  check();\n"
                              "});"),
              R"(zs:notification:action {"action":"default","extra":{"chat":7},"id":1})");

    EXPECT_EQ(calls({{"cancel", "{ids: [1]}"}, {"get_active", "{}"}}), "ok null\nok []");
    EXPECT_THAT(server.closed(), ElementsAre(shown.id));
}

TEST_F(NotificationPage, WithoutAServerThePageGetsAReadableError) {
    start();
    EXPECT_EQ(
        calls({{"request_permission", "{}"}, {"notify", "{title: 'Hello'}"}}),
        "ok \"granted\"\nerror \"Command plugin:notification|notify: no notification server is running on "
        "the session bus\"");
}

TEST_F(NotificationPage, APageCannotFloodTheDesktop) {
    zs::testing::FakeNotificationServer server;
    ASSERT_TRUE(server.owns_name());
    start();
    std::vector<std::pair<std::string, std::string>> many{{"request_permission", "{}"}};
    for (int i = 0; i < 11; ++i)
        many.emplace_back("notify", "{title: 'n'}");
    const std::string settled = calls(many);
    EXPECT_THAT(settled, ::testing::EndsWith("ok 10\nerror \"Command plugin:notification|notify: more than "
                                             "10 notifications in 10 seconds from this page: "
                                             "try again later\""));
    EXPECT_EQ(server.notified().size(), 10u);
}

} // namespace
