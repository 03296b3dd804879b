// Global shortcuts on a real X display: a page registers through the real bridge, keys typed by a client
// of the test's own (XTest) reach the page's web view as events, whatever the state of NumLock, a
// shortcut another client has grabbed already is refused by name, and a page that navigates away gives
// its keys back at once.

#include "app/lib/dispatch_command.hpp"
#include "bridge_app.hpp"
#include "loopback_server.hpp"
#include "plugins/global_shortcut/global_shortcut_plugin.hpp"
#include "x_keyboard.hpp"

#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>
#include <webkit2/webkit2.h>

namespace {

using zs::gui::BridgeApp;
using zs::gui::HttpResponse;
using zs::gui::LoopbackServer;
using zs::gui::settle_call;

class GlobalShortcutsOnX : public ::testing::Test {
protected:
    static std::vector<std::unique_ptr<zs::Plugin>> plugins() {
        std::vector<std::unique_ptr<zs::Plugin>> made;
        made.push_back(zs::plugins::global_shortcut_plugin());
        return made;
    }

    // The page listens to the shortcuts' events, as "main <event> <payload>" in window.got.
    void listen(WebKitWebView* view) {
        ASSERT_EQ(bridge_app.run(
                      view,
                      "window.got = [];\n"
                      "const handler = window.__ZS_INTERNALS__.transformCallback(\n"
                      "    (e) => window.got.push('main ' + e.event + ' ' + JSON.stringify(e.payload)));\n"
                      "return typeof await window.__ZS_INTERNALS__.invoke('plugin:event|listen',\n"
                      "    {event: 'zs:global-shortcut', handler});"),
                  "number");
    }

    // Waits until the page has heard `count` events, and takes them.
    std::vector<std::string> events_heard(WebKitWebView* view, std::size_t count) {
        const std::string n = std::to_string(count);
        const std::string heard =
            bridge_app.run(view, "return await new Promise((resolve) => {\n"
                                 "  const check = () => window.got.length >= " +
                                     n + " ? resolve(JSON.stringify(window.got.splice(0, " + n +
                                     "))) : setTimeout(check, 5);\n"
                                     "  check();\n"
                                     "});");
        auto parsed = nlohmann::json::parse(heard, nullptr, false);
        if (!parsed.is_array())
            return {heard};
        return parsed.get<std::vector<std::string>>();
    }

    LoopbackServer server{[](const zs::gui::HttpRequest&) {
        HttpResponse response;
        response.body = "<p>page</p>";
        return response;
    }};
    BridgeApp bridge_app{app::lib::dispatch_command, plugins()};
    zs::gui::XKeyboard other;
};

TEST_F(GlobalShortcutsOnX, TypedShortcutReachesThePageWhateverNumLock) {
    ASSERT_TRUE(other.open());
    WebKitWebView* view = bridge_app.open("main", server.localhost_url("/"));
    ASSERT_TRUE(view);
    listen(view);
    ASSERT_EQ(bridge_app.run(view, settle_call("plugin:global-shortcut|register",
                                               R"({"shortcuts": ["CommandOrControl+Alt+K"]})")),
              "ok [1]");

    const std::string pressed =
        R"(main zs:global-shortcut {"id":1,"shortcut":"CommandOrControl+Alt+K","state":"Pressed"})";
    const std::string released =
        R"(main zs:global-shortcut {"id":1,"shortcut":"CommandOrControl+Alt+K","state":"Released"})";
    other.type({"Control_L", "Alt_L", "k"});
    EXPECT_EQ(events_heard(view, 2), (std::vector<std::string>{pressed, released}));

    ASSERT_FALSE(other.num_lock_on());
    other.type({"Num_Lock"});
    ASSERT_TRUE(other.num_lock_on());
    other.type({"Control_L", "Alt_L", "k"});
    EXPECT_EQ(events_heard(view, 2), (std::vector<std::string>{pressed, released}));
    other.type({"Num_Lock"});

    // Given back, the shortcut is silent; a key with other modifiers, or none, is another shortcut.
    ASSERT_EQ(bridge_app.run(view, settle_call("plugin:global-shortcut|unregister_all")), "ok null");
    other.type({"Control_L", "Alt_L", "k"});
    ASSERT_EQ(bridge_app.run(view, settle_call("plugin:global-shortcut|register",
                                               R"({"shortcuts": ["Alt+L", "Ctrl+Alt+L"]})")),
              "ok [2,3]");
    other.type({"l"});
    other.type({"Control_L", "Alt_L", "l"});
    EXPECT_EQ(events_heard(view, 2),
              (std::vector<std::string>{
                  R"(main zs:global-shortcut {"id":3,"shortcut":"Ctrl+Alt+L","state":"Pressed"})",
                  R"(main zs:global-shortcut {"id":3,"shortcut":"Ctrl+Alt+L","state":"Released"})"}));
}

TEST_F(GlobalShortcutsOnX, AShortcutAnotherClientHoldsIsRefusedByName) {
    ASSERT_TRUE(other.open());
    ASSERT_TRUE(other.grab_with_control_alt("j"));
    WebKitWebView* view = bridge_app.open("main", server.localhost_url("/"));
    ASSERT_TRUE(view);
    EXPECT_EQ(
        bridge_app.run(view, settle_call("plugin:global-shortcut|register",
                                         R"({"shortcuts": ["Ctrl+Alt+H", "Ctrl+Alt+J"]})")),
        R"(error "Command plugin:global-shortcut|register: shortcut 'Ctrl+Alt+J' cannot be registered: )"
        R"(another program holds it already")");
    // Nothing of the refused list stays grabbed: the other client can take the first one too.
    EXPECT_EQ(bridge_app.run(
                  view, settle_call("plugin:global-shortcut|is_registered", R"({"shortcut": "Ctrl+Alt+H"})")),
              "ok false");
    EXPECT_EQ(bridge_app.run(
                  view, settle_call("plugin:global-shortcut|register", R"({"shortcuts": "Ctrl+Alt+H"})")),
              "ok [2]");
}

TEST_F(GlobalShortcutsOnX, APageThatNavigatesAwayLeavesNoShortcutBehind) {
    ASSERT_TRUE(other.open());
    WebKitWebView* view = bridge_app.open("main", server.localhost_url("/"));
    ASSERT_TRUE(view);
    ASSERT_EQ(bridge_app.run(
                  view, settle_call("plugin:global-shortcut|register", R"({"shortcuts": "Ctrl+Alt+N"})")),
              "ok [1]");
    webkit_web_view_load_uri(view, server.localhost_url("/next").c_str());
    ASSERT_TRUE(bridge_app.run_until([&] { return !webkit_web_view_is_loading(view); }));
    // Given back as the page went, before the next page calls: another client may take the keys. (The
    // sync makes sure the server has everything this process sent.)
    gdk_display_sync(gdk_display_get_default());
    EXPECT_TRUE(other.grab_with_control_alt("n"));
    listen(view);

    EXPECT_EQ(bridge_app.run(
                  view, settle_call("plugin:global-shortcut|is_registered", R"({"shortcut": "Ctrl+Alt+N"})")),
              "ok false");
    ASSERT_EQ(bridge_app.run(
                  view, settle_call("plugin:global-shortcut|register", R"({"shortcuts": "Ctrl+Alt+M"})")),
              "ok [2]");
    other.type({"Control_L", "Alt_L", "n"});
    other.type({"Control_L", "Alt_L", "m"});
    EXPECT_EQ(events_heard(view, 2),
              (std::vector<std::string>{
                  R"(main zs:global-shortcut {"id":2,"shortcut":"Ctrl+Alt+M","state":"Pressed"})",
                  R"(main zs:global-shortcut {"id":2,"shortcut":"Ctrl+Alt+M","state":"Released"})"}));
}

} // namespace
