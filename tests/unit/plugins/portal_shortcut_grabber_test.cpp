// Global shortcuts through the desktop portal on a private bus, against the tests' own portal: what is
// bound and how, presses and releases, a user who declines or leaves a shortcut unbound, a request nobody
// answers, desktops without the portal's shortcuts, giving shortcuts back (rebinding the rest, or closing
// the session), and a page's shortcuts through the plugin.

#include "platform/glib/gobject_ptr.hpp"
#include "plugins/global_shortcut/global_shortcut_plugin.hpp"
#include "plugins/global_shortcut/shortcut_grabber.hpp"
#include "support/fake_events.hpp"
#include "support/fake_shortcut_portal.hpp"
#include "support/plugin_calls.hpp"
#include "support/test_bus.hpp"

#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>

namespace {

using namespace zs::plugins;
using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::StartsWith;
using zs::Accelerator;
using zs::testing::FakeShortcutPortal;
using Grab = ShortcutGrabber::Grab;
using Grabbed = std::expected<std::vector<Grab>, GrabRefusal>;

// Turns shortcut texts into the parsed form grab() takes, in the same order, so an index in a
// refusal also counts in `texts`. A text that does not parse makes value() throw, which fails the
// test at once.
std::vector<Accelerator> accelerators(const std::vector<std::string>& texts) {
    std::vector<Accelerator> out;
    for (const std::string& text : texts)
        out.push_back(parse_global_shortcut(text).value());
    return out;
}

// Keeps the order of the binding, so tests can check the order as well as the content.
std::vector<std::string> ids_of(const FakeShortcutPortal::Binding& binding) {
    std::vector<std::string> ids;
    for (const auto& shortcut : binding.shortcuts)
        ids.push_back(shortcut.id);
    return ids;
}

// Gives each test a bus of its own. The portal and the grabber are both handed its address, and
// both live in the test's body, so they are gone before the destructor stops the bus. Answers and
// signals move when the default main context runs, which is why tests wait through run_until()
// after each step that crosses the bus.
class PortalShortcuts : public ::testing::Test {
protected:
    PortalShortcuts() {
        g_test_dbus_up(bus.get());
        // The address exists once the bus is up, so this has to follow g_test_dbus_up().
        address = g_test_dbus_get_bus_address(bus.get());
    }
    ~PortalShortcuts() override { g_test_dbus_down(bus.get()); }

    // An empty `bus_address` means the fixture's bus. The default confirm timeout of 30 s is
    // longer than the 20 s run_until() waits, so a test that gets no answer ends with "no answer"
    // and not with the grabber's own timeout.
    std::shared_ptr<ShortcutGrabber>
    grabber(std::chrono::milliseconds confirm_timeout = std::chrono::seconds(30),
            std::string bus_address = {}) {
        auto made = portal_shortcut_grabber({.bus_address = bus_address.empty() ? address : bus_address,
                                             .call_timeout = std::chrono::seconds(10),
                                             .confirm_timeout = confirm_timeout});
        made->set_listener([this](Grab grab, ShortcutState state) { heard.emplace_back(grab, state); });
        return made;
    }

    // Grabs and waits for the answer.
    Grabbed grab(ShortcutGrabber& grabber, const std::vector<std::string>& texts) {
        std::optional<Grabbed> answer;
        grabber.grab(accelerators(texts), [&answer](Grabbed grabbed) { answer = std::move(grabbed); });
        // Giving up is reported as a refusal with its own reason, so a lost answer fails the
        // caller's checks with readable text instead of hanging the test.
        if (!run_until([&] { return answer.has_value(); }))
            return std::unexpected(GrabRefusal{std::nullopt, "no answer"});
        return *answer;
    }

    // Runs the default main context, where the grabber's answers and signals arrive, until `done` or a
    // deadline.
    bool run_until(const std::function<bool()>& done) {
        return zs::test::run_default_context_until(done, std::chrono::seconds(20));
    }

    zs::gtk::GObjectPtr<GTestDBus> bus =
        zs::gtk::GObjectPtr<GTestDBus>::adopt(g_test_dbus_new(G_TEST_DBUS_NONE));
    std::string address;
    // What the listener was told, in order of arrival.
    std::vector<std::pair<Grab, ShortcutState>> heard;
};

TEST_F(PortalShortcuts, BoundShortcutsArePressedOnceAndReleased) {
    FakeShortcutPortal portal(address);
    ASSERT_TRUE(portal.owns_name());
    auto shortcuts = grabber();
    auto grabbed = grab(*shortcuts, {"CmdOrCtrl+Shift+M", "Alt+F4"});
    ASSERT_TRUE(grabbed) << grabbed.error().reason;
    // Numbers follow the order of the list, and so do the entries of the binding checked below.
    EXPECT_THAT(*grabbed, ElementsAre(1, 2));

    ASSERT_EQ(portal.sessions().size(), 1u);
    const std::string session = portal.sessions()[0];
    ASSERT_EQ(portal.bindings().size(), 1u);
    const auto binding = portal.bindings()[0];
    EXPECT_EQ(binding.session, session);
    EXPECT_EQ(binding.parent_window, "");
    ASSERT_EQ(binding.shortcuts.size(), 2u);
    EXPECT_EQ(binding.shortcuts[0].id, "Control+Shift+M");
    EXPECT_EQ(binding.shortcuts[0].description, "Control+Shift+M");
    // The id is the canonical text, while the trigger is the portal's notation for the same keys:
    // modifiers in capitals, the letter in lower case.
    EXPECT_EQ(binding.shortcuts[0].preferred_trigger, "CTRL+SHIFT+m");
    EXPECT_EQ(binding.shortcuts[1].id, "Alt+F4");
    EXPECT_EQ(binding.shortcuts[1].preferred_trigger, "ALT+F4");

    // A held key activates again and again; another session's shortcut of the same id is not ours.
    portal.activate(session, "Control+Shift+M");
    portal.activate(session, "Control+Shift+M");
    // If the session were not compared, this would be heard as a press of grab 2 before the
    // release of grab 1, and the order checked below would not hold.
    portal.activate(session + "x", "Alt+F4");
    portal.deactivate(session, "Control+Shift+M");
    portal.activate(session, "Alt+F4");
    ASSERT_TRUE(run_until([&] { return heard.size() >= 3; }));
    EXPECT_THAT(heard, ElementsAre(Pair(1, ShortcutState::Pressed), Pair(1, ShortcutState::Released),
                                   Pair(2, ShortcutState::Pressed)));
}

// Modifiers come out in one fixed order whatever order they were given in, so
// "Super+Alt+Ctrl+Shift" becomes CTRL+ALT+SHIFT+LOGO. Super and Meta both turn into LOGO, Option
// into ALT. Keys take their keysym names, such as Page_Up for PageUp and apostrophe for Quote.
TEST_F(PortalShortcuts, PreferredTriggersAreWrittenInThePortalsFormat) {
    FakeShortcutPortal portal(address);
    ASSERT_TRUE(portal.owns_name());
    auto shortcuts = grabber();
    ASSERT_TRUE(grab(*shortcuts, {"Super+Alt+Ctrl+Shift+F12", "Alt+PageUp", "Ctrl+Plus", "Meta+ArrowUp",
                                  "Option+MediaPlayPause", "Ctrl+7", "Alt+Quote"}));
    const auto bindings = portal.bindings();
    ASSERT_EQ(bindings.size(), 1u);
    std::vector<std::string> triggers;
    for (const auto& shortcut : bindings[0].shortcuts)
        triggers.push_back(shortcut.preferred_trigger);
    EXPECT_THAT(triggers, ElementsAre("CTRL+ALT+SHIFT+LOGO+F12", "ALT+Page_Up", "CTRL+plus", "LOGO+Up",
                                      "ALT+XF86AudioPlay", "CTRL+7", "ALT+apostrophe"));
}

// One way for a binding to fail and what the grabber must say about it. `shortcut` is the expected
// index in the grabbed list, empty when the request was refused as a whole.
struct Refusal {
    std::string name;
    FakeShortcutPortal::Answer answer;
    // With false the portal leaves the shortcut out of its answer altogether; with true it lists
    // it without a trigger. Both must count as unbound.
    std::optional<std::pair<std::string, bool>> unbound; // id, listed with an empty trigger
    std::optional<std::size_t> shortcut;
    std::string reason;
    friend void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }
};

class RefusedBinding : public PortalShortcuts, public ::testing::WithParamInterface<Refusal> {};

// The list is refused as a whole even when the user confirmed one of its two shortcuts, so the
// session that holds the confirmed one has to be closed too.
TEST_P(RefusedBinding, IsAClearErrorAndClosesItsSession) {
    const Refusal& refusal = GetParam();
    FakeShortcutPortal portal(address);
    ASSERT_TRUE(portal.owns_name());
    portal.set_answer(refusal.answer);
    if (refusal.unbound)
        portal.leave_unbound(refusal.unbound->first, refusal.unbound->second);
    auto shortcuts = grabber();
    auto grabbed = grab(*shortcuts, {"Alt+1", "Alt+2"});
    ASSERT_FALSE(grabbed);
    EXPECT_EQ(grabbed.error().shortcut, refusal.shortcut);
    EXPECT_EQ(grabbed.error().reason, refusal.reason);
    // The refusal may reach the test before the portal has seen the session close, hence the wait.
    ASSERT_TRUE(run_until([&] { return portal.closed_sessions().size() == 1; }));
    EXPECT_EQ(portal.closed_sessions(), portal.sessions());

    // Nothing of it is pressed later.
    portal.activate(portal.sessions()[0], "Alt+1");
    (void)grab(*shortcuts, {"Alt+3"}); // a round trip behind the signal
    // The answer to the Alt+3 request comes after the activation, so a press taken from the closed
    // session would be in `heard` by now. Whether Alt+3 itself was granted does not matter.
    EXPECT_TRUE(heard.empty());
}

// The grabbed list is Alt+1, Alt+2, so leaving out Alt+2 is reported as index 1 and clearing Alt+1
// as index 0. A declined request names no shortcut.
INSTANTIATE_TEST_SUITE_P(
    PortalShortcuts, RefusedBinding,
    ::testing::Values(Refusal{"Declined", FakeShortcutPortal::Answer::Decline, std::nullopt, std::nullopt,
                              "the user declined the request"},
                      Refusal{"LeftOut", FakeShortcutPortal::Answer::Confirm,
                              std::pair{std::string("Alt+2"), false}, 1, "the user left it unbound"},
                      Refusal{"TriggerCleared", FakeShortcutPortal::Answer::Confirm,
                              std::pair{std::string("Alt+1"), true}, 0, "the user left it unbound"}),
    [](const auto& c) { return c.param.name; });

TEST_F(PortalShortcuts, ARequestNobodyConfirmsIsTakenBackAfterTheBound) {
    FakeShortcutPortal portal(address);
    ASSERT_TRUE(portal.owns_name());
    portal.set_answer(FakeShortcutPortal::Answer::Never);
    // Short, so that the grabber's own limit ends the wait long before the test's 20 s. The same
    // figure turns up in the reason.
    auto shortcuts = grabber(std::chrono::milliseconds(300));
    auto grabbed = grab(*shortcuts, {"Alt+1"});
    ASSERT_FALSE(grabbed);
    EXPECT_EQ(grabbed.error().shortcut, std::nullopt);
    EXPECT_EQ(grabbed.error().reason, "nobody confirmed the request within 300 ms");
    ASSERT_TRUE(run_until([&] { return portal.closed_sessions().size() == 1; }));
    // Read without another wait, so the open request must have been closed by the time the session
    // is.
    EXPECT_EQ(portal.closed_requests().size(), 1u);
}

// A desktop on which no grab can succeed. `reason` is compared as a beginning, because the text
// for a missing bus goes on with details of the failed connection.
struct Unavailable {
    std::string name;
    enum { NoPortal, NoGlobalShortcuts, NoBus } desktop;
    std::string reason;
    friend void PrintTo(const Unavailable& unavailable, std::ostream* out) { *out << unavailable.name; }
};

class UnavailablePortal : public PortalShortcuts, public ::testing::WithParamInterface<Unavailable> {};

TEST_P(UnavailablePortal, RefusesEveryGrabPlainly) {
    const Unavailable& desktop = GetParam();
    // Filled in one case alone, and kept outside the `if` so that the portal still owns its name
    // while the grabs are tried.
    std::optional<FakeShortcutPortal> portal;
    if (desktop.desktop == Unavailable::NoGlobalShortcuts) {
        portal.emplace(address, /*version=*/0);
        ASSERT_TRUE(portal->owns_name());
    }
    auto shortcuts = grabber(std::chrono::seconds(30),
                             desktop.desktop == Unavailable::NoBus ? "unix:path=/nonexistent/zs-bus" : "");
    // The second attempt must be refused in the same way: a first failure may leave neither a
    // hanging request nor a different message behind.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto grabbed = grab(*shortcuts, {"Alt+1", "Alt+2"});
        ASSERT_FALSE(grabbed);
        EXPECT_EQ(grabbed.error().shortcut, std::nullopt);
        EXPECT_THAT(grabbed.error().reason, StartsWith(desktop.reason));
    }
}

INSTANTIATE_TEST_SUITE_P(
    PortalShortcuts, UnavailablePortal,
    ::testing::Values(Unavailable{"NoPortal", Unavailable::NoPortal,
                                  "global shortcuts are not available on this desktop: no desktop portal is "
                                  "running on the session bus"},
                      Unavailable{
                          "NoGlobalShortcuts", Unavailable::NoGlobalShortcuts,
                          "global shortcuts are not available on this desktop: the desktop portal offers "
                          "no global shortcuts"},
                      Unavailable{"NoBus", Unavailable::NoBus,
                                  "global shortcuts are not available on this desktop: cannot connect to the "
                                  "session bus ("}),
    [](const auto& c) { return c.param.name; });

// Follows three grabs down to none. Giving back 2 closes the first session and binds Alt+1 and
// Alt+3 in a second one; giving back those two closes that session and binds nothing more.
TEST_F(PortalShortcuts, GivingSomeBackBindsTheRestAnewAndGivingAllBackClosesTheSession) {
    FakeShortcutPortal portal(address);
    ASSERT_TRUE(portal.owns_name());
    auto shortcuts = grabber();
    auto grabbed = grab(*shortcuts, {"Alt+1", "Alt+2", "Alt+3"});
    ASSERT_TRUE(grabbed) << grabbed.error().reason;
    EXPECT_THAT(*grabbed, ElementsAre(1, 2, 3));

    shortcuts->release({2});
    ASSERT_TRUE(run_until([&] { return portal.bindings().size() == 2; }));
    ASSERT_EQ(portal.sessions().size(), 2u);
    // The wait above was for the second binding, so the old session must be closed by the time the
    // new one is bound.
    EXPECT_EQ(portal.closed_sessions(), std::vector<std::string>{portal.sessions()[0]});
    EXPECT_EQ(portal.bindings()[1].session, portal.sessions()[1]);
    EXPECT_THAT(ids_of(portal.bindings()[1]), ElementsAre("Alt+1", "Alt+3"));

    // The rest keep their grabs in the new session; the old one is silent.
    portal.activate(portal.sessions()[0], "Alt+1");
    portal.activate(portal.sessions()[1], "Alt+2");
    portal.activate(portal.sessions()[1], "Alt+3");
    ASSERT_TRUE(run_until([&] { return !heard.empty(); }));
    EXPECT_THAT(heard, ElementsAre(Pair(3, ShortcutState::Pressed)));

    // 99 was not granted to anyone and must be ignored without keeping the session open.
    shortcuts->release({1, 3, 99});
    ASSERT_TRUE(run_until([&] { return portal.closed_sessions().size() == 2; }));
    EXPECT_EQ(portal.closed_sessions(), portal.sessions());
    // A new grab waits for nothing that was let go: its binding is the next one.
    ASSERT_TRUE(grab(*shortcuts, {"Alt+4"}));
    // Three bindings in all: the first three shortcuts, the two that remained, and this one.
    // Giving everything back added none.
    EXPECT_EQ(portal.bindings().size(), 3u);
    EXPECT_THAT(ids_of(portal.bindings()[2]), ElementsAre("Alt+4"));
}

TEST_F(PortalShortcuts, ShortcutsGivenBackWhileTheRestIsBoundAnewAreLeftOut) {
    FakeShortcutPortal portal(address);
    ASSERT_TRUE(portal.owns_name());
    auto shortcuts = grabber();
    ASSERT_TRUE(grab(*shortcuts, {"Alt+1", "Alt+2", "Alt+3"}));
    // The main context does not run between these two calls, so the second release comes before
    // the rebinding caused by the first is finished.
    shortcuts->release({1});
    shortcuts->release({2});
    ASSERT_TRUE(run_until([&] { return portal.bindings().size() >= 2; }));
    // Also serves as a round trip: had the second release caused a rebinding of its own, there
    // would be four bindings by now instead of three.
    ASSERT_TRUE(grab(*shortcuts, {"Alt+5"}));
    ASSERT_EQ(portal.bindings().size(), 3u);
    EXPECT_THAT(ids_of(portal.bindings()[1]), ElementsAre("Alt+3"));
    // Grabbing Alt+5 must leave the session that holds Alt+3 open, so the first session is the one
    // closed.
    EXPECT_THAT(portal.closed_sessions(), ElementsAre(portal.sessions()[0]));
}

// Joins the real plugin to the portal grabber, with just the portal and the event service played
// by fakes. It checks that the plugin copes with answers that arrive later, through the main
// context.
TEST_F(PortalShortcuts, APageHearsTheKeysThePortalBoundForItUntilThePageGoes) {
    FakeShortcutPortal portal(address);
    ASSERT_TRUE(portal.owns_name());
    auto events = std::make_shared<zs::testing::FakeEvents>();
    GlobalShortcutPlugin plugin{portal_shortcut_grabber({.bus_address = address})};
    zs::testing::PluginCalls calls{plugin};
    ASSERT_TRUE(calls.runtime().services()->provide<zs::EventService>(events));

    // The answer waits for the portal's.
    EXPECT_TRUE(calls.answers("register", {{"shortcuts", "CmdOrCtrl+Alt+K"}}).empty());
    std::vector<std::string> answers;
    // Answers are moved out on each turn of the loop, so they are gathered here instead of being
    // lost between two checks.
    ASSERT_TRUE(run_until([&] {
        for (std::string& answer : calls.later())
            answers.push_back(std::move(answer));
        return !answers.empty();
    }));
    EXPECT_THAT(answers, ElementsAre(zs::testing::ok(nlohmann::json::array({1}))));

    // The portal knows the shortcut by its canonical id; the event has to carry the page's own
    // spelling again.
    portal.activate(portal.sessions().at(0), "Control+Alt+K");
    ASSERT_TRUE(run_until([&] { return !events->emitted().empty(); }));
    const auto emitted = events->take();
    EXPECT_EQ(emitted.at(0).event, "zs:global-shortcut");
    EXPECT_EQ(emitted.at(0).target.label, "main");
    EXPECT_EQ(emitted.at(0).payload,
              (nlohmann::json{{"shortcut", "CmdOrCtrl+Alt+K"}, {"id", 1}, {"state", "Pressed"}}));

    // The page held the one shortcut of the session, so its going must close the session as well,
    // with no further call from the page.
    calls.runtime().web_views().documents_gone("main");
    ASSERT_TRUE(run_until([&] { return portal.closed_sessions().size() == 1; }));
    EXPECT_EQ(portal.closed_sessions(), portal.sessions());
}

} // namespace
