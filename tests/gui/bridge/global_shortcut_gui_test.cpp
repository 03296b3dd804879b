// Global shortcuts on a real X display: a page registers through the real bridge, keys typed by a client
// of the test's own (XTest) reach the page's web view as events, whatever the state of NumLock, and a
// shortcut another client has grabbed already is refused by name.

#include "app/lib/dispatch_command.hpp"
#include "bridge_app.hpp"
#include "loopback_server.hpp"
#include "plugins/global_shortcut/global_shortcut_plugin.hpp"
#include "support/fake_events.hpp"
#include "x_keyboard.hpp"

#include <gtest/gtest.h>
#include <memory>
#include <vector>
#include <webkit2/webkit2.h>

namespace {

using zs::gui::BridgeApp;
using zs::gui::HttpResponse;
using zs::gui::LoopbackServer;
using zs::gui::settle_call;

class GlobalShortcutsOnX : public ::testing::Test {
protected:
    GlobalShortcutsOnX() { EXPECT_TRUE(bridge_app.app().services().provide<zs::EventService>(events)); }

    static std::vector<std::unique_ptr<zs::Plugin>> plugins() {
        std::vector<std::unique_ptr<zs::Plugin>> made;
        made.push_back(zs::plugins::global_shortcut_plugin());
        return made;
    }

    // Waits for `count` events, and takes them.
    std::vector<zs::testing::FakeEvents::Emitted> events_heard(std::size_t count) {
        std::vector<zs::testing::FakeEvents::Emitted> heard;
        bridge_app.run_until([&] {
            for (auto& event : events->take())
                heard.push_back(std::move(event));
            return heard.size() >= count;
        });
        return heard;
    }

    static std::vector<std::string> states(const std::vector<zs::testing::FakeEvents::Emitted>& heard) {
        std::vector<std::string> out;
        for (const auto& event : heard)
            out.push_back(event.target.label + " " + event.event + " " + event.payload.dump());
        return out;
    }

    LoopbackServer server{[](const zs::gui::HttpRequest&) {
        HttpResponse response;
        response.body = "<p>page</p>";
        return response;
    }};
    std::shared_ptr<zs::testing::FakeEvents> events = std::make_shared<zs::testing::FakeEvents>();
    BridgeApp bridge_app{app::lib::dispatch_command, plugins()};
    zs::gui::XKeyboard other;
};

TEST_F(GlobalShortcutsOnX, TypedShortcutReachesThePageWhateverNumLock) {
    ASSERT_TRUE(other.open());
    WebKitWebView* view = bridge_app.open("main", server.localhost_url("/"));
    ASSERT_TRUE(view);
    ASSERT_EQ(bridge_app.run(view, settle_call("plugin:global-shortcut|register",
                                               R"({"shortcuts": ["CommandOrControl+Alt+K"]})")),
              "ok [1]");

    const std::string pressed =
        R"(main zs:global-shortcut {"id":1,"shortcut":"CommandOrControl+Alt+K","state":"Pressed"})";
    const std::string released =
        R"(main zs:global-shortcut {"id":1,"shortcut":"CommandOrControl+Alt+K","state":"Released"})";
    other.type({"Control_L", "Alt_L", "k"});
    EXPECT_EQ(states(events_heard(2)), (std::vector<std::string>{pressed, released}));

    ASSERT_FALSE(other.num_lock_on());
    other.type({"Num_Lock"});
    ASSERT_TRUE(other.num_lock_on());
    other.type({"Control_L", "Alt_L", "k"});
    EXPECT_EQ(states(events_heard(2)), (std::vector<std::string>{pressed, released}));
    other.type({"Num_Lock"});

    // Given back, the shortcut is silent; a key with other modifiers, or none, is another shortcut.
    ASSERT_EQ(bridge_app.run(view, settle_call("plugin:global-shortcut|unregister_all")), "ok null");
    other.type({"Control_L", "Alt_L", "k"});
    ASSERT_EQ(bridge_app.run(view, settle_call("plugin:global-shortcut|register",
                                               R"({"shortcuts": ["Alt+L", "Ctrl+Alt+L"]})")),
              "ok [2,3]");
    other.type({"l"});
    other.type({"Control_L", "Alt_L", "l"});
    EXPECT_EQ(states(events_heard(2)),
              (std::vector<std::string>{
                  R"(main zs:global-shortcut {"id":3,"shortcut":"Ctrl+Alt+L","state":"Pressed"})",
                  R"(main zs:global-shortcut {"id":3,"shortcut":"Ctrl+Alt+L","state":"Released"})"}));
}

TEST_F(GlobalShortcutsOnX, AShortcutAnotherClientHoldsIsRefusedByName) {
    ASSERT_TRUE(other.open());
    other.grab_with_control_alt("j");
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

    EXPECT_EQ(bridge_app.run(
                  view, settle_call("plugin:global-shortcut|is_registered", R"({"shortcut": "Ctrl+Alt+N"})")),
              "ok false");
    ASSERT_EQ(bridge_app.run(
                  view, settle_call("plugin:global-shortcut|register", R"({"shortcuts": "Ctrl+Alt+M"})")),
              "ok [2]");
    other.type({"Control_L", "Alt_L", "n"});
    other.type({"Control_L", "Alt_L", "m"});
    EXPECT_EQ(states(events_heard(2)),
              (std::vector<std::string>{
                  R"(main zs:global-shortcut {"id":2,"shortcut":"Ctrl+Alt+M","state":"Pressed"})",
                  R"(main zs:global-shortcut {"id":2,"shortcut":"Ctrl+Alt+M","state":"Released"})"}));
}

} // namespace
