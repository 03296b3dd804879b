// The notification plugin's page commands over a recording server: what reaches the server, the per-origin
// permission shared with the web views' prompt, the rate limit, withdrawing, and the events and the reveal
// that a click brings.

#include "plugins/notification/notification_plugin.hpp"
#include "support/fake_events.hpp"
#include "support/fake_site_permissions.hpp"
#include "support/plugin_calls.hpp"
#include "support/temp_dir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using zs::testing::ok;
using zs::testing::rejected;
using namespace zs::plugins;

// Plays a page at this origin: each test sends JSON commands to the plugin through PluginCalls and
// compares the reply text. A notification that passes the permission, limit and argument checks
// ends up in a recording server, where the test inspects it. In the other direction, tests call
// the handlers the plugin installed on that server and look at the events emitted and the reveals
// counted. The permission store, the clock and the server are shared between test and plugin, so a
// test can change them between commands. Most commands that show something need the origin's
// permission to be granted first.
constexpr const char* kOrigin = "https://app.example.com";

// Shows what it is asked to, numbering from 100 as a server does, or fails as told.
class RecordingServer final : public NotificationServer {
public:
    // A failure returns before anything is recorded or numbered, so a refused notification leaves
    // no trace here and uses up no server id.
    zs::Result<std::uint32_t> notify(const DesktopNotification& n) override {
        if (failure)
            return zs::fail_message(*failure);
        shown.push_back(n);
        return next_id++;
    }
    // Records the id and does not call on_closed, so the plugin has to drop a withdrawn
    // notification from its active list without waiting for the server to report it closed.
    zs::Result<void> close(std::uint32_t server_id) override {
        closed.push_back(server_id);
        return {};
    }
    // Keeps the plugin's handlers so that a test can act as the server and report a click or a
    // closing by calling them.
    void set_handlers(ActionHandler a, CloseHandler c) override {
        on_action = std::move(a);
        on_closed = std::move(c);
    }

    std::vector<DesktopNotification> shown;
    std::vector<std::uint32_t> closed;
    // While this holds a text, every notify fails with it.
    std::optional<std::string> failure;
    std::uint32_t next_id = 100;
    ActionHandler on_action;
    CloseHandler on_closed;
};

// Member order matters here: permissions needs dir, plugin needs server, and calls needs plugin,
// so each is declared after what it is built from. The plugin's callbacks use reveals and now
// through this fixture, and reverse destruction keeps both alive until the plugin is gone.
class NotificationCommands : public ::testing::Test {
protected:
    NotificationCommands() {
        calls.set_origin(kOrigin);
        // The plugin's surroundings are supplied before the first command runs: the event service
        // that receives its events and the permission service that holds the origin's answers.
        EXPECT_TRUE(calls.runtime().services()->provide<zs::EventService>(events));
        EXPECT_TRUE(calls.runtime().services()->provide<zs::SitePermissionService>(permissions));
    }

    // Writes the answer straight into the store, so no prompt is involved. The ASSERT leaves only
    // this helper when it fails; the calling test goes on.
    void grant() {
        ASSERT_TRUE(permissions->store.remember(kOrigin, zs::SitePermission::Notifications, true));
    }

    zs::testing::TempDir dir;
    std::shared_ptr<RecordingServer> server = std::make_shared<RecordingServer>();
    std::shared_ptr<zs::testing::FakeEvents> events = std::make_shared<zs::testing::FakeEvents>();
    std::shared_ptr<zs::testing::FakeSitePermissions> permissions =
        std::make_shared<zs::testing::FakeSitePermissions>(dir / "site-permissions.json");
    int reveals = 0;
    // Time stands still unless a test adds to it, which makes the rate limit exact and free of
    // sleeping.
    std::chrono::steady_clock::time_point now{};
    NotificationPlugin plugin{NotificationPlugin::Options{
        .on_click = [this](const zs::AppHandle&) { ++reveals; },
        .server = server,
        .clock = [this] { return now; },
    }};
    zs::testing::PluginCalls calls{plugin};
};

TEST_F(NotificationCommands, NotifyShowsTheTitleAndBodyWithTheChannelsDefaultsAndTheActionTypesButtons) {
    grant();
    // The channel and the action type are registered first because notify refers to them by id,
    // and an unknown id is refused.
    ASSERT_EQ(
        calls.call(
            "create_channel",
            {{"id", "chat"}, {"name", "Chat"}, {"urgency", "critical"}, {"sound", "message-new-instant"}}),
        ok(nullptr));
    ASSERT_EQ(
        calls.call("register_action_types",
                   {{"types", {{{"id", "reply"}, {"actions", {{{"id", "open"}, {"title", "Open chat"}}}}}}}}),
        ok(nullptr));
    // The reply is the plugin's own number, counted from 1, while the server counts from 100. The
    // differing ranges expose any place where the two are mixed up.
    EXPECT_EQ(calls.call("notify", {{"title", "Hello"},
                                    {"body", "World"},
                                    {"channel_id", "chat"},
                                    {"action_type_id", "reply"},
                                    {"icon", "mail-unread"},
                                    {"timeout_ms", 5000}}),
              ok(1));
    ASSERT_EQ(server->shown.size(), 1u);
    const DesktopNotification& n = server->shown[0];
    EXPECT_EQ(n.summary, "Hello");
    EXPECT_EQ(n.body, "World");
    EXPECT_EQ(n.icon, "mail-unread");
    // The request named neither urgency nor sound, so both come from the channel "chat".
    EXPECT_EQ(n.urgency, Urgency::Critical);
    EXPECT_EQ(n.sound_name, "message-new-instant");
    EXPECT_EQ(n.desktop_entry, "com.zelksolen.desktop");
    EXPECT_EQ(n.expire_timeout, std::chrono::milliseconds(5000));
    // The registered button comes first, then a "default" entry that the request did not ask for.
    // It stands for a click on the notification itself, which is why a page may not register an
    // action with that id.
    EXPECT_EQ(n.actions,
              (std::vector<std::pair<std::string, std::string>>{{"open", "Open chat"}, {"default", "Open"}}));
    // The notification's own urgency wins over its channel's.
    EXPECT_EQ(calls.call("show", {{"title", "Quiet"}, {"channel_id", "chat"}, {"urgency", "low"}}), ok(2));
    EXPECT_EQ(server->shown.at(1).urgency, Urgency::Low);
    // An absent body is listed as an empty string, whereas channel_id and action_type_id appear
    // just where the request gave them: the second entry has no action_type_id.
    EXPECT_EQ(calls.call("get_active", json::object()),
              ok(json::array({{{"id", 1},
                               {"title", "Hello"},
                               {"body", "World"},
                               {"channel_id", "chat"},
                               {"action_type_id", "reply"}},
                              {{"id", 2}, {"title", "Quiet"}, {"body", ""}, {"channel_id", "chat"}}})));
    // Requests with a schedule are refused, so nothing waits to be shown later.
    EXPECT_EQ(calls.call("get_pending", json::object()), ok(json::array()));
}

TEST_F(NotificationCommands, CancelAndRemoveActiveWithdrawFromTheServerByTheIdsThePluginGave) {
    grant();
    // Plugin ids 1, 2 and 3 correspond to server ids 100, 101 and 102 from here on.
    EXPECT_EQ(
        calls.call("batch", {{"notifications", {{{"title", "a"}}, {{"title", "b"}}, {{"title", "c"}}}}}),
        ok(json::array({1, 2, 3})));
    // Id 99 was never given out; it is passed over without an error, and id 2 is still withdrawn
    // as server id 101.
    EXPECT_EQ(calls.call("cancel", {{"ids", {2, 99}}}), ok(nullptr));
    EXPECT_THAT(server->closed, ElementsAre(101u));
    EXPECT_EQ(calls.call("get_active", json::object()),
              ok(json::array(
                  {{{"id", 1}, {"title", "a"}, {"body", ""}}, {{"id", 3}, {"title", "c"}, {"body", ""}}})));
    // Without ids the command withdraws whatever is still active, here 1 and 3. The cancelled 2
    // must not be closed a second time.
    EXPECT_EQ(calls.call("remove_active", json::object()), ok(nullptr));
    EXPECT_THAT(server->closed, ElementsAre(101u, 100u, 102u));
    EXPECT_EQ(calls.call("get_active", json::object()), ok(json::array()));
}

TEST_F(NotificationCommands, AServerFailureIsTheAnswer) {
    grant();
    server->failure = "no notification server is running on the session bus";
    // The server's own words follow the command prefix, so the page learns why nothing appeared.
    EXPECT_EQ(
        calls.call("notify", {{"title", "Hello"}}),
        rejected("Command plugin:notification|notify: no notification server is running on the session bus"));
    // A notification the server did not take must not be kept as active, since there is no server
    // id to withdraw it by.
    EXPECT_EQ(calls.call("get_active", json::object()), ok(json::array()));
}

// An empty remembered means that nothing is stored for the origin, which differs from a stored
// false: the first reads as "prompt", the second as "denied".
struct PermissionCase {
    const char* name;
    std::optional<bool> remembered;
    std::string state;
    bool shows;
};

void PrintTo(const PermissionCase& c, std::ostream* out) {
    *out << c.name;
}

// NotificationCommands already derives from ::testing::Test, so the parameter is added with
// WithParamInterface; TestWithParam would bring in a second Test base.
class NotificationPermission : public NotificationCommands,
                               public ::testing::WithParamInterface<PermissionCase> {};

TEST_P(NotificationPermission, FollowsTheAnswerTheWebViewsPromptRemembersForTheOrigin) {
    const PermissionCase& c = GetParam();
    if (c.remembered) {
        ASSERT_TRUE(permissions->store.remember(kOrigin, zs::SitePermission::Notifications, *c.remembered));
    }
    // Another origin's answer is not this one's.
    ASSERT_TRUE(
        permissions->store.remember("https://other.example.com", zs::SitePermission::Notifications, true));
    // Three commands report one state in different shapes: the word itself, a boolean that is true
    // for "granted" alone, and an object keyed by "notifications". "prompt" therefore gives false
    // in the second.
    EXPECT_EQ(calls.call("permission_state", json::object()), ok(c.state));
    EXPECT_EQ(calls.call("is_permission_granted", json::object()), ok(c.state == "granted"));
    EXPECT_EQ(calls.call("check_permissions", json::object()), ok({{"notifications", c.state}}));
    const std::string shown = calls.call("notify", {{"title", "Hello"}});
    if (c.shows) {
        EXPECT_EQ(shown, ok(1));
    } else {
        // Matched as a part of the reply, because the message for an origin that was never asked
        // goes on with advice to call request_permission.
        EXPECT_THAT(shown, ::testing::HasSubstr("notifications are not allowed for https://app.example.com"));
    }
    EXPECT_EQ(server->shown.size(), c.shows ? 1u : 0u);
    // A remembered answer is the answer: nobody is asked again.
    if (c.remembered) {
        // Skipped when nothing is remembered, since the request would then open a prompt instead
        // of answering from the store.
        EXPECT_EQ(calls.call("request_permission", json::object()), ok(c.state));
        EXPECT_THAT(permissions->asked, IsEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, NotificationPermission,
                         ::testing::Values(PermissionCase{"Allowed", true, "granted", true},
                                           PermissionCase{"Denied", false, "denied", false},
                                           PermissionCase{"NeverAsked", std::nullopt, "prompt", false}),
                         [](const ::testing::TestParamInfo<PermissionCase>& c) {
                             return std::string(c.param.name);
                         });

TEST_F(NotificationCommands, RequestPermissionAsksOnceWithThePromptAndTheAnswerIsRememberedForTheOrigin) {
    // With an answer set beforehand, the fake replies during the call. Tests that leave it unset
    // have the prompt held until they answer it themselves.
    permissions->answer = zs::PromptAnswer::Allowed;
    EXPECT_EQ(calls.call("request_permission", json::object()), ok("granted"));
    EXPECT_THAT(permissions->asked, ElementsAre("main https://app.example.com"));
    // Remembered where the web view's own prompt looks.
    EXPECT_EQ(permissions->store.decision(kOrigin, zs::SitePermission::Notifications), true);
    // The second request is served from the store, so the count of prompts stays at one.
    EXPECT_EQ(calls.call("request_permission", json::object()), ok("granted"));
    EXPECT_EQ(permissions->asked.size(), 1u);
    EXPECT_EQ(calls.call("notify", {{"title", "Hello"}}), ok(1));
}

TEST_F(NotificationCommands, RequestPermissionAnswersWhenTheUserDoes) {
    // No reply comes while the prompt is open: the command stays pending and the prompt is held.
    EXPECT_THAT(calls.answers("request_permission", json::object()), IsEmpty());
    ASSERT_EQ(permissions->held.size(), 1u);
    permissions->prompts.answer(permissions->held[0], zs::PromptAnswer::Denied);
    // The reply reaches the page after the command itself has returned, so it is collected with
    // later().
    EXPECT_THAT(calls.later(), ElementsAre(ok("denied")));
}

// As many as one prompt takes share it; the requests past that are refused at once, naming the bound.
TEST_F(NotificationCommands, RequestsWhileThePromptIsOpenShareItAndAllGetTheAnswer) {
    // Fills the prompt to its bound; each of these requests must still be waiting, with no answer
    // yet.
    for (std::size_t i = 0; i < zs::max_requests_per_prompt; ++i)
        ASSERT_THAT(calls.answers("request_permission", json::object()), IsEmpty());
    // These hundred get their refusal within the call and do not join the waiting ones. The 256 in
    // the text also pins the value of the bound.
    for (int i = 0; i < 100; ++i)
        ASSERT_THAT(
            calls.answers("request_permission", json::object()),
            ElementsAre(::testing::HasSubstr(": 256 requests wait on this permission prompt already, "
                                             "the most one prompt takes: ask again once it is answered")));
    // All those requests raised a single prompt, so one answer has to serve every waiting request.
    EXPECT_THAT(permissions->asked, ElementsAre("main https://app.example.com"));
    ASSERT_EQ(permissions->held.size(), 1u);
    permissions->prompts.answer(permissions->held[0], zs::PromptAnswer::Allowed);
    const std::vector<std::string> answered = calls.later();
    // Of 356 requests, the 256 that waited are answered now; the hundred refused earlier must not
    // get a second reply.
    EXPECT_EQ(answered.size(), zs::max_requests_per_prompt);
    EXPECT_THAT(answered, ::testing::Each(ok("granted")));
}

// Closing the prompt without choosing is no answer: the question stays open for the origin.
TEST_F(NotificationCommands, ADismissedPromptAnswersDefaultAndLeavesTheQuestionOpen) {
    permissions->answer = zs::PromptAnswer::Dismissed;
    // The request answers "default", yet the state asked for next is still "prompt": a dismissal
    // stores nothing, so the origin counts as never asked.
    EXPECT_EQ(calls.call("request_permission", json::object()), ok("default"));
    EXPECT_EQ(calls.call("permission_state", json::object()), ok("prompt"));
    EXPECT_EQ(permissions->store.decision(kOrigin, zs::SitePermission::Notifications), std::nullopt);
    EXPECT_THAT(calls.call("notify", {{"title", "Hello"}}),
                ::testing::HasSubstr("yet: ask with request_permission"));
    permissions->answer = zs::PromptAnswer::Allowed;
    EXPECT_EQ(calls.call("request_permission", json::object()), ok("granted"));
    // The second request had to prompt again, unlike after a remembered answer.
    EXPECT_EQ(permissions->asked.size(), 2u);
}

TEST_F(NotificationCommands, APageGetsAtMostTenNotificationsInTenSeconds) {
    grant();
    // Eight notifications arrive at time zero, leaving room for two more in the window.
    for (int i = 1; i <= 8; ++i)
        ASSERT_EQ(calls.call("notify", {{"title", "n"}}), ok(i));
    now += std::chrono::seconds(5);
    // A batch that would pass the limit is refused whole.
    const std::string limited = ": more than 10 notifications in 10 seconds from this page: try again later";
    // Eight and three make eleven, one over the limit. None of the three is shown, and they use
    // neither the remaining room nor any ids: the batch of two that follows still fits and gets 9
    // and 10.
    EXPECT_EQ(
        calls.call("batch", {{"notifications", {{{"title", "x"}}, {{"title", "y"}}, {{"title", "z"}}}}}),
        rejected("Command plugin:notification|batch" + limited));
    EXPECT_EQ(calls.call("batch", {{"notifications", {{{"title", "x"}}, {{"title", "y"}}}}}),
              ok(json::array({9, 10})));
    EXPECT_EQ(calls.call("notify", {{"title", "n"}}),
              rejected("Command plugin:notification|notify" + limited));
    EXPECT_EQ(server->shown.size(), 10u);
    // The first eight leave the window ten seconds after they came.
    now += std::chrono::seconds(5);
    // At ten seconds only the two from second five still count. The id is 11 because refused
    // requests did not advance the numbering.
    EXPECT_EQ(calls.call("notify", {{"title", "n"}}), ok(11));
}

TEST_F(NotificationCommands,
       AClickReachesTheListeningPagesAsAnEventAndAClickOnTheNotificationRevealsTheProgram) {
    grant();
    // The extra object is never shown by the server; the plugin keeps it with the notification and
    // returns it in later events.
    ASSERT_EQ(calls.call("notify", {{"title", "Hello"}, {"extra", {{"chat", 7}}}}), ok(1));
    ASSERT_TRUE(server->on_action);
    // Nobody listens yet: nothing is emitted, but the program still comes forward.
    server->on_action(100, "default");
    EXPECT_THAT(events->emitted(), IsEmpty());
    EXPECT_EQ(reveals, 1);

    // The reply is the full event name that the page has to listen for.
    EXPECT_EQ(calls.call("register_listener", {{"event", "action"}}), ok("zs:notification:action"));
    EXPECT_EQ(calls.call("register_listener", {{"event", "closed"}}), ok("zs:notification:closed"));
    // This action id belongs to no registered type, and it is still passed to the page as it came.
    // It does not reveal the program; that happens for "default".
    server->on_action(100, "open");
    server->on_action(555, "default"); // not ours
    server->on_closed(100, CloseReason::Dismissed);
    server->on_action(100, "open"); // closed: forgotten
    // Four server reports came after the page began to listen, but the unknown id 555 and the
    // click after closing yield nothing.
    const auto emitted = events->emitted();
    ASSERT_EQ(emitted.size(), 2u);
    EXPECT_EQ(emitted[0].target.kind, zs::EventTarget::Kind::Webview);
    EXPECT_EQ(emitted[0].target.label, "main");
    EXPECT_EQ(emitted[0].event, "zs:notification:action");
    // The page sees its own id 1, not the server's 100, so the event can be matched to the reply
    // of notify.
    EXPECT_EQ(emitted[0].payload, json({{"id", 1}, {"action", "open"}, {"extra", {{"chat", 7}}}}));
    EXPECT_EQ(emitted[1].event, "zs:notification:closed");
    EXPECT_EQ(emitted[1].payload, json({{"id", 1}, {"reason", "dismissed"}, {"extra", {{"chat", 7}}}}));
    EXPECT_EQ(reveals, 1);
    // A closing reported by the server also removes the notification from the active list, just as
    // cancel does.
    EXPECT_EQ(calls.call("get_active", json::object()), ok(json::array()));
}

TEST_F(NotificationCommands, ChannelsAreKeptByIdAndListedInIdOrder) {
    EXPECT_EQ(calls.call("create_channel", {{"id", "b"}, {"name", "B"}, {"silent", true}}), ok(nullptr));
    EXPECT_EQ(calls.call("create_channel", {{"id", "a"}, {"name", "A"}, {"urgency", "low"}}), ok(nullptr));
    // Creating an existing id replaces the whole channel and does not merge: the earlier "low"
    // urgency of "a" is gone and is listed as null.
    EXPECT_EQ(calls.call("create_channel", {{"id", "a"}, {"name", "A2"}}), ok(nullptr));
    EXPECT_EQ(
        calls.call("list_channels", json::object()),
        ok(json::array(
            {{{"id", "a"}, {"name", "A2"}, {"urgency", nullptr}, {"sound", nullptr}, {"silent", false}},
             {{"id", "b"}, {"name", "B"}, {"urgency", nullptr}, {"sound", nullptr}, {"silent", true}}})));
    // The reply says whether there was something to delete, so repeating the command is no error.
    EXPECT_EQ(calls.call("delete_channel", {{"id", "b"}}), ok(true));
    EXPECT_EQ(calls.call("delete_channel", {{"id", "b"}}), ok(false));
    // Permission is granted so that the refusals below can only concern the ids.
    grant();
    // A missing channel refuses the notification outright instead of showing it without the
    // channel's defaults.
    EXPECT_EQ(calls.call("notify", {{"title", "x"}, {"channel_id", "b"}}),
              rejected("Command plugin:notification|notify: no channel has the id 'b'"));
    EXPECT_EQ(calls.call("notify", {{"title", "x"}, {"action_type_id", "r"}}),
              rejected("Command plugin:notification|notify: no action type has the id 'r'"));
}

// The arguments come from a plain function pointer, so the lambdas in the table must capture
// nothing.
struct RefusedCase {
    const char* name;
    const char* command;
    json (*args)();  // made in the test: one is a megabyte
    std::string why; // after "Command plugin:notification|<command>: argument "
};

void PrintTo(const RefusedCase& c, std::ostream* out) {
    *out << c.name;
}

class NotificationRefusal : public NotificationCommands, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(NotificationRefusal, RefusesWhatIsTooLargeOrUnsafeBeforeAnythingIsShown) {
    // With permission in place, the arguments remain the only reason for a refusal.
    grant();
    const RefusedCase& c = GetParam();
    EXPECT_EQ(calls.call(c.command, c.args()),
              rejected(std::string("Command plugin:notification|") + c.command + ": argument " + c.why));
    // An error in one part must stop the whole command: the batch case has a valid first element,
    // and not even that one may be shown.
    EXPECT_THAT(server->shown, IsEmpty());
}

// Shared rule for ids such as a channel's; icon names follow the same alphabet but may have up to
// 128 characters.
const std::string kPlain =
    "must be 1 to 64 of the characters A-Z a-z 0-9 '_' '-' '.', not beginning with '.'";

INSTANTIATE_TEST_SUITE_P(
    Cases, NotificationRefusal,
    ::testing::Values(
        RefusedCase{"EmptyTitle", "notify",
                    []() -> json {
                        return {{"title", ""}};
                    },
                    "'title' must not be empty"},
        RefusedCase{"LongTitle", "notify",
                    []() -> json {
                        // One byte over the limit of 1024, which pins the exact boundary.
                        return {{"title", std::string(1025, 't')}};
                    },
                    "'title' must be at most 1024 bytes long"},
        RefusedCase{"MegabyteBody", "notify",
                    []() -> json {
                        return {{"title", "t"}, {"body", std::string(1 << 20, 'b')}};
                    },
                    "'body' must be at most 16384 bytes long"},
        RefusedCase{"NulInBody", "notify",
                    []() -> json {
                        // The explicit length keeps the NUL and the "b" after it; built from the
                        // literal alone, the string would end at "a" and be accepted.
                        return {{"title", "t"}, {"body", std::string("a\0b", 3)}};
                    },
                    "'body' must be UTF-8 text without NUL characters"},
        RefusedCase{
            "IconNameWithSlashes", "notify",
            []() -> json {
                return {{"title", "t"}, {"icon", "../../etc"}};
            },
            "'icon' must be 1 to 128 of the characters A-Z a-z 0-9 '_' '-' '.', not beginning with '.'"},
        RefusedCase{"Urgency", "notify",
                    []() -> json {
                        return {{"title", "t"}, {"urgency", "urgent"}};
                    },
                    "'urgency' must be 'low', 'normal' or 'critical'"},
        RefusedCase{"Schedule", "notify",
                    []() -> json {
                        return {{"title", "t"}, {"schedule", {{"at", "2030-01-01T00:00:00Z"}}}};
                    },
                    "'schedule' is not supported on this system: notifications are shown at once"},
        RefusedCase{"Timeout", "show",
                    []() -> json {
                        return {{"title", "t"}, {"timeout_ms", -1}};
                    },
                    "'timeout_ms' must be from 0 to 86400000"},
        RefusedCase{"EmptyBatch", "batch",
                    []() -> json {
                        return {{"notifications", json::array()}};
                    },
                    "'notifications' must hold 1 to 10 notifications"},
        RefusedCase{"BatchElement", "batch",
                    []() -> json {
                        // The message names the failing element by its zero-based position, so the
                        // empty second title is notifications[1].
                        return {{"notifications", {{{"title", "ok"}}, {{"title", ""}}}}};
                    },
                    "'notifications[1].title' must not be empty"},
        RefusedCase{"ChannelId", "create_channel",
                    []() -> json {
                        return {{"id", ".hidden"}, {"name", "n"}};
                    },
                    "'id' " + kPlain},
        RefusedCase{
            "DefaultAction", "register_action_types",
            []() -> json {
                return {{"types", {{{"id", "t"}, {"actions", {{{"id", "default"}, {"title", "x"}}}}}}}};
            },
            "'types[0].actions[0].id' must not be 'default'"},
        RefusedCase{"NineActions", "register_action_types",
                    []() -> json {
                        // Nine entries exceed the limit of eight by one. Their ids are identical
                        // too, but the expected message is the one about the count.
                        return {{"types",
                                 {{{"id", "t"},
                                   {"actions", json::array({{{"id", "a"}, {"title", "x"}},
                                                            {{"id", "a"}, {"title", "x"}},
                                                            {{"id", "a"}, {"title", "x"}},
                                                            {{"id", "a"}, {"title", "x"}},
                                                            {{"id", "a"}, {"title", "x"}},
                                                            {{"id", "a"}, {"title", "x"}},
                                                            {{"id", "a"}, {"title", "x"}},
                                                            {{"id", "a"}, {"title", "x"}},
                                                            {{"id", "a"}, {"title", "x"}}})}}}}};
                    },
                    "'types[0].actions' must hold at most 8 actions"},
        RefusedCase{"Listener", "register_listener",
                    []() -> json {
                        return {{"event", "click"}};
                    },
                    "'event' must be 'action' or 'closed'"}),
    [](const ::testing::TestParamInfo<RefusedCase>& c) { return std::string(c.param.name); });

} // namespace
