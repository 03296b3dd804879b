// The global-shortcut plugin's page commands over a grabber that keeps its grabs in memory: what a page
// registers is grabbed whole or not at all, presses reach that page's web view as events, and what a
// page holds goes when its document or its window goes.

#include "plugins/global_shortcut/global_shortcut_plugin.hpp"
#include "support/fake_events.hpp"
#include "support/plugin_calls.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace {

using nlohmann::json;
using zs::plugins::Accelerator;
using zs::plugins::ShortcutGrabber;
using zs::plugins::ShortcutState;
using zs::testing::ok;
using zs::testing::rejected;

class FakeGrabber final : public ShortcutGrabber {
public:
    void set_listener(Listener listener) override { m_listener = std::move(listener); }
    zs::Result<Grab> grab(const Accelerator& accelerator) override {
        if (taken.contains(accelerator.canonical()))
            return zs::fail_message("another program holds it already");
        grabs[m_next] = accelerator.canonical();
        return m_next++;
    }
    void release(Grab grab) override { grabs.erase(grab); }

    // As if the user pressed or let go of the grabbed shortcut.
    void send(const std::string& canonical, ShortcutState state) {
        for (const auto& [grab, held] : grabs)
            if (held == canonical && m_listener)
                return m_listener(grab, state);
    }
    std::set<std::string> held() const {
        std::set<std::string> out;
        for (const auto& [grab, canonical] : grabs)
            out.insert(canonical);
        return out;
    }

    std::map<Grab, std::string> grabs;
    std::set<std::string> taken; // held by another program

private:
    Listener m_listener;
    Grab m_next = 1;
};

const std::string kKey = "plugin:global-shortcut|";

class GlobalShortcutCommands : public ::testing::Test {
protected:
    GlobalShortcutCommands() { EXPECT_TRUE(calls.runtime().services()->provide<zs::EventService>(events)); }

    // A call from document `document` of frame `frame` in window `window`'s web view.
    std::string call_from(const std::string& window, std::uint64_t frame, std::uint64_t document,
                          const std::string& command, const json& args) {
        std::vector<std::string> answers;
        zs::InvokeRequest request;
        request.command = kKey + command;
        request.args = args;
        request.window_label = window;
        request.webview_label = window;
        request.caller = {frame, document};
        zs::Resolver resolver([&answers](zs::InvokeResponse response) {
            answers.push_back((response.ok ? "ok " : "error ") + response.json);
        });
        EXPECT_TRUE(calls.commands().dispatch(calls.runtime().handle(), request, resolver));
        calls.runtime().run_posted();
        EXPECT_EQ(answers.size(), 1u);
        return answers.empty() ? "" : answers.front();
    }

    std::shared_ptr<FakeGrabber> grabber = std::make_shared<FakeGrabber>();
    std::shared_ptr<zs::testing::FakeEvents> events = std::make_shared<zs::testing::FakeEvents>();
    zs::plugins::GlobalShortcutPlugin plugin{grabber};
    zs::testing::PluginCalls calls{plugin};
};

TEST_F(GlobalShortcutCommands, ServeTheFourCommandsOnTheMainThread) {
    EXPECT_EQ(calls.commands().keys(),
              (std::vector<std::string>{kKey + "is_registered", kKey + "register", kKey + "unregister",
                                        kKey + "unregister_all"}));
    for (const std::string& key : calls.commands().keys())
        EXPECT_EQ(calls.commands().thread(key), zs::CommandThread::Main) << key;
}

TEST_F(GlobalShortcutCommands, RegisteredShortcutIsHeldUnderEverySpellingUntilUnregistered) {
    EXPECT_EQ(calls.call("register", {{"shortcuts", "CommandOrControl+Shift+M"}}), ok(json::array({1})));
    EXPECT_EQ(grabber->held(), (std::set<std::string>{"Control+Shift+M"}));
    EXPECT_EQ(calls.call("is_registered", {{"shortcut", "shift+ctrl+m"}}), ok(true));
    EXPECT_EQ(calls.call("is_registered", {{"shortcut", "Ctrl+M"}}), ok(false));
    EXPECT_EQ(
        calls.call("register", {{"shortcuts", "Ctrl+Shift+M"}}),
        rejected("Command plugin:global-shortcut|register: shortcut 'Ctrl+Shift+M' is registered already"));

    EXPECT_EQ(calls.call("unregister", {{"shortcuts", json::array({"Control+Shift+m"})}}), ok(nullptr));
    EXPECT_TRUE(grabber->held().empty());
    EXPECT_EQ(calls.call("is_registered", {{"shortcut", "Ctrl+Shift+M"}}), ok(false));
    EXPECT_EQ(
        calls.call("unregister", {{"shortcuts", "Ctrl+Shift+M"}}),
        rejected("Command plugin:global-shortcut|unregister: shortcut 'Ctrl+Shift+M' is not registered"));
}

TEST_F(GlobalShortcutCommands, AListIsRegisteredWholeOrNotAtAll) {
    EXPECT_EQ(calls.call("register", {{"shortcuts", {"Alt+1", "Alt+2"}}}), ok(json::array({1, 2})));

    grabber->taken.insert("Alt+4");
    EXPECT_EQ(
        calls.call("register", {{"shortcuts", {"Alt+3", "Alt+4"}}}),
        rejected("Command plugin:global-shortcut|register: shortcut 'Alt+4' cannot be registered: another "
                 "program holds it already"));
    EXPECT_EQ(
        calls.call("register", {{"shortcuts", {"Alt+3", "Shift+A"}}}),
        rejected("Command plugin:global-shortcut|register: shortcut 'Shift+A' needs a modifier other than "
                 "Shift (Control, Alt or Super)"));
    EXPECT_EQ(calls.call("register", {{"shortcuts", {"Alt+3", "alt+3"}}}),
              rejected("Command plugin:global-shortcut|register: shortcut 'alt+3' is given twice"));
    EXPECT_EQ(calls.call("unregister", {{"shortcuts", {"Alt+1", "Alt+3"}}}),
              rejected("Command plugin:global-shortcut|unregister: shortcut 'Alt+3' is not registered"));
    EXPECT_EQ(grabber->held(), (std::set<std::string>{"Alt+1", "Alt+2"}));

    EXPECT_EQ(calls.call("unregister_all", json::object()), ok(nullptr));
    EXPECT_TRUE(grabber->held().empty());
}

TEST_F(GlobalShortcutCommands, ArgumentsThatNameNoShortcutsAreRefused) {
    const std::string must =
        "Command plugin:global-shortcut|register: argument 'shortcuts' must be a shortcut or a "
        "non-empty array of shortcuts";
    EXPECT_EQ(calls.call("register", {{"shortcuts", 1}}), rejected(must));
    EXPECT_EQ(calls.call("register", {{"shortcuts", json::array()}}), rejected(must));
    EXPECT_EQ(calls.call("register", {{"shortcuts", {"Alt+1", 2}}}), rejected(must));
    EXPECT_EQ(calls.call("register", json::object()),
              rejected("Command plugin:global-shortcut|register: argument 'shortcuts' is missing"));
    EXPECT_TRUE(grabber->held().empty());
}

TEST_F(GlobalShortcutCommands, APageHoldsAtMostAHundred) {
    // A list longer than a page may hold is refused before any of it is read.
    const json many(10'000, "Ctrl+Alt+F1");
    EXPECT_EQ(calls.call("register", {{"shortcuts", many}}),
              rejected("Command plugin:global-shortcut|register: argument 'shortcuts' must hold at most 100 "
                       "shortcuts"));

    json first = json::array(), second = json::array();
    for (int i = 1; i <= 24; ++i) {
        first.push_back("Ctrl+F" + std::to_string(i));
        first.push_back("Alt+F" + std::to_string(i));
        second.push_back("Super+F" + std::to_string(i));
        second.push_back("Ctrl+Alt+F" + std::to_string(i));
    }
    second.push_back("Ctrl+Super+F1");
    second.push_back("Ctrl+Super+F2");
    ASSERT_EQ(first.size() + second.size(), 98u);
    EXPECT_THAT(calls.call("register", {{"shortcuts", first}}), ::testing::StartsWith("ok ["));
    EXPECT_THAT(calls.call("register", {{"shortcuts", second}}), ::testing::StartsWith("ok ["));
    EXPECT_EQ(calls.call("register", {{"shortcuts", {"Ctrl+Super+F3", "Ctrl+Super+F4", "Ctrl+Super+F5"}}}),
              rejected("Command plugin:global-shortcut|register: a page holds at most 100 shortcuts"));
    EXPECT_EQ(grabber->held().size(), 98u);
    EXPECT_THAT(calls.call("register", {{"shortcuts", {"Ctrl+Super+F3", "Ctrl+Super+F4"}}}),
                ::testing::StartsWith("ok ["));
    EXPECT_EQ(grabber->held().size(), 100u);
}

TEST_F(GlobalShortcutCommands, PressAndReleaseReachThePageThatRegistered) {
    EXPECT_EQ(call_from("main", 1, 1, "register", {{"shortcuts", "CmdOrCtrl+Shift+K"}}),
              ok(json::array({1})));
    EXPECT_EQ(call_from("other", 2, 2, "register", {{"shortcuts", "Alt+K"}}), ok(json::array({2})));

    grabber->send("Control+Shift+K", ShortcutState::Pressed);
    grabber->send("Control+Shift+K", ShortcutState::Released);
    grabber->send("Alt+K", ShortcutState::Pressed);
    auto emitted = events->take();
    ASSERT_EQ(emitted.size(), 3u);
    const json expected[] = {{{"shortcut", "CmdOrCtrl+Shift+K"}, {"id", 1}, {"state", "Pressed"}},
                             {{"shortcut", "CmdOrCtrl+Shift+K"}, {"id", 1}, {"state", "Released"}},
                             {{"shortcut", "Alt+K"}, {"id", 2}, {"state", "Pressed"}}};
    const std::string targets[] = {"main", "main", "other"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(emitted[i].event, "zs:global-shortcut");
        EXPECT_EQ(emitted[i].target.kind, zs::EventTarget::Kind::AnyLabel);
        EXPECT_EQ(emitted[i].target.label, targets[i]);
        EXPECT_EQ(emitted[i].payload, expected[i]);
    }

    // The same shortcut belongs to one page at a time.
    EXPECT_EQ(
        call_from("other", 2, 2, "register", {{"shortcuts", "Ctrl+Shift+K"}}),
        rejected("Command plugin:global-shortcut|register: shortcut 'Ctrl+Shift+K' is registered already "
                 "by another page"));
    EXPECT_EQ(call_from("other", 2, 2, "unregister_all", json::object()), ok(nullptr));
    EXPECT_EQ(grabber->held(), (std::set<std::string>{"Control+Shift+K"}));
}

TEST_F(GlobalShortcutCommands, ShortcutsGoWithTheDocumentThatRegisteredThem) {
    EXPECT_THAT(call_from("main", 1, 10, "register", {{"shortcuts", {"Alt+A", "Alt+B"}}}),
                ::testing::StartsWith("ok"));
    EXPECT_THAT(call_from("main", 7, 11, "register", {{"shortcuts", "Alt+F"}}), ::testing::StartsWith("ok"));
    // The main frame was reloaded: its new document's first call finds what the old one held gone, and the
    // other frame's still there.
    EXPECT_EQ(call_from("main", 1, 12, "is_registered", {{"shortcut", "Alt+A"}}), ok(false));
    EXPECT_EQ(grabber->held(), (std::set<std::string>{"Alt+F"}));
    EXPECT_EQ(call_from("main", 1, 12, "is_registered", {{"shortcut", "Alt+F"}}), ok(true));

    // A document that moved to another frame (a web process of its own) takes over its predecessor's.
    EXPECT_THAT(call_from("main", 9, 1, "register", {{"shortcuts", "Alt+F"}}), ::testing::StartsWith("ok"));
    grabber->send("Alt+F", ShortcutState::Pressed);
    auto emitted = events->take();
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_EQ(emitted[0].payload["id"], 4);
    EXPECT_EQ(grabber->grabs.size(), 1u);
}

TEST_F(GlobalShortcutCommands, ShortcutsGoWithTheirWindow) {
    calls.runtime().add_window("main");
    calls.runtime().add_window("other");
    EXPECT_THAT(call_from("main", 1, 1, "register", {{"shortcuts", "Alt+A"}}), ::testing::StartsWith("ok"));
    EXPECT_THAT(call_from("other", 2, 2, "register", {{"shortcuts", "Alt+B"}}), ::testing::StartsWith("ok"));
    calls.runtime().run_posted();

    calls.runtime().remove_window("main");
    EXPECT_EQ(grabber->held(), (std::set<std::string>{"Alt+B"}));
    grabber->send("Alt+A", ShortcutState::Pressed);
    EXPECT_TRUE(events->take().empty());

    // A new window of the same label is watched anew.
    calls.runtime().add_window("main");
    EXPECT_THAT(call_from("main", 3, 3, "register", {{"shortcuts", "Alt+A"}}), ::testing::StartsWith("ok"));
    calls.runtime().run_posted();
    calls.runtime().remove_window("main");
    EXPECT_EQ(grabber->held(), (std::set<std::string>{"Alt+B"}));
}

TEST(GlobalShortcutWithoutEvents, APressWithNobodyToHearItIsDropped) {
    auto grabber = std::make_shared<FakeGrabber>();
    zs::plugins::GlobalShortcutPlugin plugin{grabber};
    zs::testing::PluginCalls calls{plugin};
    EXPECT_THAT(calls.call("register", {{"shortcuts", "Alt+A"}}), ::testing::StartsWith("ok"));
    grabber->send("Alt+A", ShortcutState::Pressed);
    EXPECT_EQ(calls.call("is_registered", {{"shortcut", "Alt+A"}}), ok(true));
}

// This process opens no display: as on a desktop that grants no grabs, registering is refused plainly.
TEST(DesktopShortcutGrabber, WithoutAnX11DisplayShortcutsAreNotAvailable) {
    auto grabber = zs::plugins::desktop_shortcut_grabber();
    auto grab = grabber->grab(zs::plugins::Accelerator{.modifiers = zs::plugins::ModControl, .key = "Q"});
    ASSERT_FALSE(grab);
    EXPECT_THAT(grab.error().message(),
                ::testing::StartsWith("global shortcuts are not available on this desktop"));
}

} // namespace
