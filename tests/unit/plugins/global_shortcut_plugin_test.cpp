// The global-shortcut plugin's page commands over a grabber that keeps its grabs in memory: what a page
// registers is grabbed whole or not at all (answered when the desktop has answered), presses reach that
// page's web view as events, and what a page holds goes when its document or its page goes.

#include "platform/glib/gobject_ptr.hpp"
#include "plugins/global_shortcut/global_shortcut_plugin.hpp"
#include "support/fake_events.hpp"
#include "support/fake_shortcut_portal.hpp"
#include "support/plugin_calls.hpp"

#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <set>

namespace {

using nlohmann::json;
using zs::Accelerator;
using zs::plugins::ShortcutGrabber;
using zs::plugins::ShortcutState;
using zs::testing::ok;
using zs::testing::rejected;

// A grabber whose desktop is a map from grab number to canonical shortcut text. A grab is answered
// inside the call or, with `defer` on, queued until the test calls answer(). Both ways end in
// take(), so the rules for granting are the same and the moment differs. Tests play the user
// through send() and read the outcome from held() or from the map itself.
class FakeGrabber final : public ShortcutGrabber {
public:
    void set_listener(Listener listener) override { m_listener = std::move(listener); }
    // With `defer` off, `done` runs before grab() returns, so the plugin has to cope with an
    // answer that arrives inside its own call. With it on, nothing is decided yet: `taken` is read
    // when answer() runs, so a shortcut can still become taken while the grab waits.
    void grab(std::vector<Accelerator> accelerators, Grabbed done) override {
        if (defer)
            waiting.emplace_back(std::move(accelerators), std::move(done));
        else
            done(take(accelerators));
    }
    // A number that is not held is passed over, since erasing a missing key from the map does
    // nothing.
    void release(const std::vector<Grab>& released) override {
        for (Grab grab : released)
            grabs.erase(grab);
    }

    // Answers the grabs asked for while `defer` was on, as a desktop that asked its user first.
    void answer() {
        // The queue is emptied before the first answer goes out. A grab asked for from within an
        // answer therefore lands in a fresh queue, not in the one being walked, and waits for the
        // next answer().
        for (auto& [accelerators, done] : std::exchange(waiting, {}))
            done(take(accelerators));
    }
    // As if the user pressed or let go of the grabbed shortcut.
    void send(const std::string& canonical, ShortcutState state) {
        // The match is on canonical text: "Control+Shift+K" finds its grab, "Ctrl+Shift+K" does
        // not. Nothing is sent when the shortcut is not held or no listener is set. Returning with
        // the listener's call also ends the walk, so a listener that releases grabs cannot disturb
        // it. Were two grabs to hold one text, the lower number would get the press.
        for (const auto& [grab, held] : grabs)
            if (held == canonical && m_listener)
                return m_listener(grab, state);
    }
    // Being a set, this shows two grabs of one shortcut as a single entry. A test that must rule
    // out a leftover grab counts `grabs` instead.
    std::set<std::string> held() const {
        std::set<std::string> out;
        for (const auto& [grab, canonical] : grabs)
            out.insert(canonical);
        return out;
    }

    std::map<Grab, std::string> grabs;
    // Entries are compared with canonical(), so they must be written in canonical form, such as
    // "Alt+4".
    std::set<std::string> taken; // held by another program
    // Read at each grab(). Switching it off does not answer what is already queued; that still
    // takes answer().
    bool defer = false;
    std::vector<std::pair<std::vector<Accelerator>, Grabbed>> waiting;

private:
    // Grants the whole list or nothing. With "Alt+4" taken, the list Alt+3, Alt+4 first grabs
    // Alt+3, then meets the taken one at index 1, releases Alt+3 and returns a refusal carrying 1.
    // That index is how the plugin can name the right shortcut in its error.
    std::expected<std::vector<Grab>, zs::plugins::GrabRefusal>
    take(const std::vector<Accelerator>& accelerators) {
        std::vector<Grab> made;
        for (std::size_t i = 0; i < accelerators.size(); ++i) {
            if (taken.contains(accelerators[i].canonical())) {
                release(made);
                return std::unexpected(zs::plugins::GrabRefusal{i, "another program holds it already"});
            }
            grabs[m_next] = accelerators[i].canonical();
            made.push_back(m_next++);
        }
        return made;
    }

    Listener m_listener;
    // Counts upwards from 1, and a released or rolled-back number is not handed out again. The ids
    // in the tests rely on this: a shortcut granted after a grab numbered 1 was given back gets 2.
    Grab m_next = 1;
};

const std::string kKey = "plugin:global-shortcut|";

class GlobalShortcutCommands : public ::testing::Test {
protected:
    // The members are built before this body runs, so the runtime exists by now and the plugin
    // finds the event service once a press has to be sent. The last test of the plugin does
    // without this fixture to show what happens when the service is absent.
    GlobalShortcutCommands() { EXPECT_TRUE(calls.runtime().services()->provide<zs::EventService>(events)); }

    // A call from document `document` of frame `frame` in window `window`'s web view: the answers given
    // before it returns (none while the desktop has not answered).
    std::vector<std::string> answers_from(const std::string& window, std::uint64_t frame,
                                          std::uint64_t document, const std::string& command,
                                          const json& args) {
        zs::InvokeRequest request;
        request.command = kKey + command;
        request.args = args;
        request.window_label = window;
        request.webview_label = window;
        // Frame and document together say who is calling. The same frame with a new document
        // number is what a reload looks like to the plugin.
        request.caller = {frame, document};
        // The resolver holds its own copy of the shared pointer, so an answer that comes long
        // after this function has returned still lands in the vector that later() reads.
        zs::Resolver resolver([answers = answers](zs::InvokeResponse response) {
            answers->push_back((response.ok ? "ok " : "error ") + response.json);
        });
        EXPECT_TRUE(calls.commands().dispatch(calls.runtime().handle(), request, resolver));
        // Work the dispatch has posted to the runtime is run here, so answers that come that way
        // are collected with this call.
        calls.runtime().run_posted();
        return later();
    }
    // The one answer of such a call.
    std::string call_from(const std::string& window, std::uint64_t frame, std::uint64_t document,
                          const std::string& command, const json& args) {
        // An earlier call's late answer would be collected here too and make the count 2, so this
        // also checks that nothing else was answered meanwhile.
        const auto given = answers_from(window, frame, document, command, args);
        EXPECT_EQ(given.size(), 1u);
        return given.empty() ? "" : given.front();
    }
    // The answers given since the last call.
    std::vector<std::string> later() { return std::exchange(*answers, {}); }

    // later() swaps out the contents and keeps the vector itself, so resolvers that are still
    // waiting go on writing to the right place.
    std::shared_ptr<std::vector<std::string>> answers = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<FakeGrabber> grabber = std::make_shared<FakeGrabber>();
    std::shared_ptr<zs::testing::FakeEvents> events = std::make_shared<zs::testing::FakeEvents>();
    // The order of these members matters: the plugin is built from `grabber` and `calls` from the
    // plugin, and they are torn down in reverse, `calls` before the plugin it refers to.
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

// One shortcut, several spellings: "CommandOrControl+Shift+M", "shift+ctrl+m" and
// "Control+Shift+m" all come down to "Control+Shift+M", whatever the order of the modifiers or the
// case. Errors quote the spelling the page gave in that call, not the canonical one.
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

// Each refused call below has a first entry that would have been fine alone. The closing check of
// held() shows that this entry was neither grabbed by a failed register nor let go by a failed
// unregister.
TEST_F(GlobalShortcutCommands, AListIsRegisteredWholeOrNotAtAll) {
    EXPECT_EQ(calls.call("register", {{"shortcuts", {"Alt+1", "Alt+2"}}}), ok(json::array({1, 2})));

    // This refusal comes from the grabber, after it had granted Alt+3; the two after it are about
    // the list itself, a missing modifier and a repeated shortcut.
    grabber->taken.insert("Alt+4");
    EXPECT_EQ(
        calls.call("register", {{"shortcuts", {"Alt+3", "Alt+4"}}}),
        rejected("Command plugin:global-shortcut|register: shortcut 'Alt+4' cannot be registered: another "
                 "program holds it already"));
    EXPECT_EQ(
        calls.call("register", {{"shortcuts", {"Alt+3", "Shift+A"}}}),
        rejected("Command plugin:global-shortcut|register: shortcut 'Shift+A' needs a modifier other than "
                 "Shift (Control, Alt or Super)"));
    // The duplicate is found by meaning and not by text, and the message quotes the second
    // spelling.
    EXPECT_EQ(calls.call("register", {{"shortcuts", {"Alt+3", "alt+3"}}}),
              rejected("Command plugin:global-shortcut|register: shortcut 'alt+3' is given twice"));
    // Alt+1 is registered and comes first, yet it must stay held because Alt+3 is not. The check
    // of held() after this depends on it.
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
    // One entry that is not a string spoils the list: the valid "Alt+1" before it must not be
    // grabbed, as the last check confirms.
    EXPECT_EQ(calls.call("register", {{"shortcuts", {"Alt+1", 2}}}), rejected(must));
    EXPECT_EQ(calls.call("register", json::object()),
              rejected("Command plugin:global-shortcut|register: argument 'shortcuts' is missing"));
    EXPECT_TRUE(grabber->held().empty());
}

TEST_F(GlobalShortcutCommands, APageHoldsAtMostAHundred) {
    // A list longer than a page may hold is refused before any of it is read.
    const json many(10'000, "Ctrl+Alt+F1");
    // All ten thousand entries are the same shortcut, so reading them would end in the "given
    // twice" error. Getting the limit's message instead shows that the length is checked first.
    EXPECT_EQ(calls.call("register", {{"shortcuts", many}}),
              rejected("Command plugin:global-shortcut|register: argument 'shortcuts' must hold at most 100 "
                       "shortcuts"));

    json first = json::array(), second = json::array();
    // Each turn adds two shortcuts to each list, so 24 turns give 48 and 48. The two added below
    // bring the second list to 50 and the sum to 98, with each list well under the limit for a
    // single call.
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
    // 98 held and 3 more would make 101, so none of the three is taken and 98 remain. The next
    // call asks for two of them and reaches exactly 100, which is still allowed.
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

    // The desktop's side speaks in canonical text, while the events below carry the spelling the
    // page registered with, "CmdOrCtrl+Shift+K", and the id it was answered with.
    grabber->send("Control+Shift+K", ShortcutState::Pressed);
    grabber->send("Control+Shift+K", ShortcutState::Released);
    grabber->send("Alt+K", ShortcutState::Pressed);
    auto emitted = events->take();
    ASSERT_EQ(emitted.size(), 3u);
    const json expected[] = {{{"shortcut", "CmdOrCtrl+Shift+K"}, {"id", 1}, {"state", "Pressed"}},
                             {{"shortcut", "CmdOrCtrl+Shift+K"}, {"id", 1}, {"state", "Released"}},
                             {{"shortcut", "Alt+K"}, {"id", 2}, {"state", "Pressed"}}};
    // The events are compared in the order of the presses, and each must be aimed at the label of
    // the web view that registered the shortcut.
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
    // Letting go of everything is limited to the calling page: Alt+K goes, main's shortcut stays.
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
    // Alt+B is gone as well, although the new document asked about Alt+A alone: the call itself,
    // not the shortcut it names, clears what the old document held.
    EXPECT_EQ(grabber->held(), (std::set<std::string>{"Alt+F"}));
    // Asked from frame 1, answered for a shortcut of frame 7: is_registered speaks for the whole
    // web view, not for the calling frame.
    EXPECT_EQ(call_from("main", 1, 12, "is_registered", {{"shortcut", "Alt+F"}}), ok(true));

    // A document that moved to another frame (a web process of its own) takes over its predecessor's.
    EXPECT_THAT(call_from("main", 9, 1, "register", {{"shortcuts", "Alt+F"}}), ::testing::StartsWith("ok"));
    // Alt+A, Alt+B and Alt+F took the numbers 1 to 3, so the takeover was granted 4. The fake
    // sends to the lowest matching number, so a grab 3 left behind would show up here.
    grabber->send("Alt+F", ShortcutState::Pressed);
    auto emitted = events->take();
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_EQ(emitted[0].payload["id"], 4);
    // Counted in `grabs` because held() would show the old and the new grab of Alt+F as one.
    EXPECT_EQ(grabber->grabs.size(), 1u);
}

TEST_F(GlobalShortcutCommands, ShortcutsGoAsSoonAsTheirPageGoes) {
    EXPECT_THAT(call_from("main", 1, 1, "register", {{"shortcuts", "Alt+A"}}), ::testing::StartsWith("ok"));
    EXPECT_THAT(call_from("other", 2, 2, "register", {{"shortcuts", "Alt+B"}}), ::testing::StartsWith("ok"));

    // Main's page navigated, its web process ended or its view was destroyed: the keys go back to the
    // desktop at once, with no later call of the page.
    calls.runtime().web_views().documents_gone("main");
    EXPECT_EQ(grabber->held(), (std::set<std::string>{"Alt+B"}));
    // The grab is gone from the fake too, so this press finds no holder and no event may follow.
    grabber->send("Alt+A", ShortcutState::Pressed);
    EXPECT_TRUE(events->take().empty());

    // The view's next page registers afresh, and goes the same way.
    EXPECT_THAT(call_from("main", 3, 3, "register", {{"shortcuts", "Alt+A"}}), ::testing::StartsWith("ok"));
    calls.runtime().web_views().documents_gone("main");
    EXPECT_EQ(grabber->held(), (std::set<std::string>{"Alt+B"}));
}

TEST_F(GlobalShortcutCommands, RegisterAnswersOnceTheDesktopHasAnswered) {
    grabber->defer = true;
    EXPECT_TRUE(answers_from("main", 1, 1, "register", {{"shortcuts", {"Alt+A", "Alt+B"}}}).empty());
    // Meanwhile the page holds none of them, and no page may ask for them again.
    EXPECT_EQ(call_from("main", 1, 1, "is_registered", {{"shortcut", "Alt+A"}}), ok(false));
    // `defer` is still on, so a request passed to the grabber would have stayed unanswered. That
    // call_from() gets its one answer shows that the plugin refused this by itself.
    EXPECT_EQ(
        call_from("other", 2, 2, "register", {{"shortcuts", "Alt+B"}}),
        rejected("Command plugin:global-shortcut|register: shortcut 'Alt+B' is being registered already, "
                 "waiting for the desktop"));
    grabber->answer();
    // One answer for the list, with the ids in the order of its shortcuts.
    EXPECT_THAT(later(), ::testing::ElementsAre(ok(json::array({1, 2}))));
    EXPECT_EQ(call_from("main", 1, 1, "is_registered", {{"shortcut", "Alt+B"}}), ok(true));

    // The desktop's refusal, when it comes, names the shortcut; one of several is refused as all of them.
    grabber->taken.insert("Alt+D");
    EXPECT_TRUE(answers_from("main", 1, 1, "register", {{"shortcuts", {"Alt+C", "Alt+D"}}}).empty());
    grabber->answer();
    EXPECT_THAT(later(),
                ::testing::ElementsAre(rejected("Command plugin:global-shortcut|register: shortcut "
                                                "'Alt+D' cannot be registered: another program holds "
                                                "it already")));
    EXPECT_EQ(grabber->held(), (std::set<std::string>{"Alt+A", "Alt+B"}));
}

// How a page lets go of a registration the desktop has not answered yet.
struct LettingGo {
    std::string name;
    enum { PageGone, UnregisterAll, NewDocumentInTheFrame } way;
    // GoogleTest finds this when it prints a parameter, so a failing case shows its name instead
    // of raw bytes.
    friend void PrintTo(const LettingGo& letting_go, std::ostream* out) { *out << letting_go.name; }
};

class RegistrationLetGo : public GlobalShortcutCommands, public ::testing::WithParamInterface<LettingGo> {};

// In each case the fake does grant the grab, as number 1, once it answers. The plugin must then
// release it and reject the waiting call, because nobody is left to own the shortcut.
TEST_P(RegistrationLetGo, WhileTheDesktopAsksIsGivenBackWhenGranted) {
    grabber->defer = true;
    EXPECT_TRUE(answers_from("main", 1, 1, "register", {{"shortcuts", "Alt+A"}}).empty());
    switch (GetParam().way) {
    case LettingGo::PageGone:
        calls.runtime().web_views().documents_gone("main");
        break;
    case LettingGo::UnregisterAll:
        // call_from() accepts exactly one answer, so letting go must not settle the waiting
        // register by itself. Its rejection comes when the desktop answers.
        EXPECT_EQ(call_from("main", 1, 1, "unregister_all", json::object()), ok(nullptr));
        break;
    case LettingGo::NewDocumentInTheFrame:
        // Any call of document 2 in frame 1 will do; it is what tells the plugin that document 1
        // is gone.
        EXPECT_EQ(call_from("main", 1, 2, "is_registered", {{"shortcut", "Alt+A"}}), ok(false));
        break;
    }
    grabber->answer();
    EXPECT_THAT(later(),
                ::testing::ElementsAre(rejected("Command plugin:global-shortcut|register: the "
                                                "shortcuts were let go before the desktop answered")));
    EXPECT_TRUE(grabber->held().empty());
    // Let go, the shortcut is free again.
    grabber->defer = false;
    // Id 2 shows that number 1 had been granted and given back, and that nothing still marks Alt+A
    // as being registered.
    EXPECT_EQ(call_from("other", 2, 2, "register", {{"shortcuts", "Alt+A"}}), ok(json::array({2})));
}

INSTANTIATE_TEST_SUITE_P(GlobalShortcutCommands, RegistrationLetGo,
                         ::testing::Values(LettingGo{"PageGone", LettingGo::PageGone},
                                           LettingGo{"UnregisterAll", LettingGo::UnregisterAll},
                                           LettingGo{"NewDocumentInTheFrame",
                                                     LettingGo::NewDocumentInTheFrame}),
                         [](const auto& c) { return c.param.name; });

// No event service is provided here. The press must neither fail nor cost the page its
// registration.
TEST(GlobalShortcutWithoutEvents, APressWithNobodyToHearItIsDropped) {
    auto grabber = std::make_shared<FakeGrabber>();
    zs::plugins::GlobalShortcutPlugin plugin{grabber};
    zs::testing::PluginCalls calls{plugin};
    EXPECT_THAT(calls.call("register", {{"shortcuts", "Alt+A"}}), ::testing::StartsWith("ok"));
    grabber->send("Alt+A", ShortcutState::Pressed);
    EXPECT_EQ(calls.call("is_registered", {{"shortcut", "Alt+A"}}), ok(true));
}

// This process opens no display: the desktop's grabber asks the session bus's portal for global
// shortcuts, is refused plainly while there is none, and binds through it once there is.
TEST(DesktopShortcutGrabber, WithoutAnX11DisplayTheDesktopPortalIsAsked) {
    // The grabber below is given no address, so it finds this bus as the process's session bus.
    // The inner block makes the grabber and the portal go before the bus is taken down.
    auto bus = zs::gtk::GObjectPtr<GTestDBus>::adopt(g_test_dbus_new(G_TEST_DBUS_NONE));
    g_test_dbus_up(bus.get()); // the session bus from here on
    {
        auto grabber = zs::plugins::desktop_shortcut_grabber();
        auto grab = [&grabber] {
            // Two layers: an empty optional means that no answer came within the deadline, and the
            // expected inside it tells a grant from a refusal. That is why the checks below test
            // first the one and then the other.
            std::optional<std::expected<std::vector<ShortcutGrabber::Grab>, zs::plugins::GrabRefusal>> answer;
            grabber->grab({Accelerator{.modifiers = zs::ModControl, .key = "Q"}},
                          [&answer](auto grabbed) { answer = std::move(grabbed); });
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            // The iteration does not block, so the deadline is checked even when no event arrives.
            while (!answer && std::chrono::steady_clock::now() < deadline)
                g_main_context_iteration(nullptr, FALSE);
            return answer;
        };
        auto refused = grab();
        ASSERT_TRUE(refused);
        ASSERT_FALSE(*refused);
        EXPECT_EQ(refused->error().reason,
                  "global shortcuts are not available on this desktop: no desktop portal is running on the "
                  "session bus");

        zs::testing::FakeShortcutPortal portal;
        ASSERT_TRUE(portal.owns_name());
        // The same grabber is asked again, so the first refusal must not have been remembered. The
        // refused attempt bound nothing, hence the single binding.
        auto granted = grab();
        ASSERT_TRUE(granted);
        ASSERT_TRUE(*granted) << (*granted).error().reason;
        EXPECT_EQ(portal.bindings().size(), 1u);
    }
    g_test_dbus_down(bus.get());
}

} // namespace
