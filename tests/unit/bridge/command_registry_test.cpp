// The registry of page commands: strict registration, typed arguments with readable rejections, the thread
// each command runs on, and answers that reach the page exactly once through the bridge.

#include "bridge_fixture.hpp"
#include "platform/runtime/command_registry.hpp"

#include <gmock/gmock.h>
#include <stdexcept>
#include <thread>

namespace bridge_test {
namespace {

using ::testing::ElementsAre;
using zs::CommandCall;
using zs::CommandRegistry;
using zs::CommandThread;

// Every kind of argument a record can read, echoed back as the handler got it.
struct Filter {
    std::string name;
    std::vector<std::string> extensions;
    // Runs once per element of `filters`. A missing `extensions` gives an empty list, so
    // `{"name":"All"}` echoes back with `[]`, while a missing `name` is refused with the element's
    // place in the path, as in `filters[1].name`.
    static Filter read(zs::ArgumentReader& args) {
        return {.name = args.required<std::string>("name"),
                .extensions = args.optional<std::vector<std::string>>("extensions", {})};
    }
};

// Its `title` has two possible defaults, which tells two situations apart: `untitled` comes from
// this record when the object is present without a title, `default` comes from Everything when the
// whole object is absent or null.
struct Options {
    std::string title;
    // Three states: true, false and not sent. The one-argument form of `optional` leaves it empty
    // instead of choosing a value, and the echo shows that as null.
    std::optional<bool> modal;
    static Options read(zs::ArgumentReader& args) {
        return {.title = args.optional<std::string>("title", "untitled"),
                .modal = args.optional<bool>("modal")};
    }
};

struct Everything {
    double width = 0;
    // Accepts 0 to 4294967295 (2^32 - 1). The form of the number does not matter, only its value:
    // `1e3` reads as 1000, while 1.5, -1 and 4294967296 are refused with the range in the message.
    std::uint32_t count = 0;
    // The narrow signed type checks that the range in a rejection follows the member's type: -128
    // and 127 are read, -129 is refused as outside -128 to 127.
    std::int8_t offset = 0;
    bool visible = false;
    std::string label;
    // Takes JSON of whatever kind. Unlike the other optional members, an explicit null is kept as
    // the value here; only an absent member gives the default `none`.
    nlohmann::json value;
    Options options;
    std::vector<Filter> filters;
    static Everything read(zs::ArgumentReader& args) {
        // A braced initializer evaluates its members from left to right, so the reads happen in
        // this order and the first failure is the one reported. `{"width":"800"}` also lacks a
        // label, yet the answer is about `width`. Moving a line here changes which message such a
        // call gets.
        Everything e{.width = args.required<double>("width"),
                     .count = args.optional<std::uint32_t>("count", 7),
                     .offset = args.optional<std::int8_t>("offset", 0),
                     .visible = args.optional<bool>("visible", true),
                     .label = args.required<std::string>("label"),
                     .value = args.optional<nlohmann::json>("value", "none"),
                     .options = args.optional<Options>("options", Options{.title = "default", .modal = {}}),
                     .filters = args.optional<std::vector<Filter>>("filters", {})};
        // The record's own check comes after all the reads, so a wrong type is reported ahead of a
        // wrong value: width -1 with label false is refused for `label`, and width -1 with a good
        // label for `width`.
        if (e.width < 0)
            args.refuse("width", "must not be negative");
        return e;
    }
    // Flattens the nested options: `title` and `modal` land at the top level of the echo, so the
    // expected JSON of a case must name them there and not under `options`.
    nlohmann::json to_json() const {
        // Starts as an explicit array because a default-constructed JSON value is null; with no
        // filters the echo would then hold null where the cases expect `[]`.
        nlohmann::json listed = nlohmann::json::array();
        for (const Filter& filter : filters)
            listed.push_back({{"name", filter.name}, {"extensions", filter.extensions}});
        return {{"width", width},
                {"count", count},
                {"offset", offset},
                {"visible", visible},
                {"label", label},
                {"value", value},
                {"title", options.title},
                {"modal", options.modal ? nlohmann::json(*options.modal) : nlohmann::json()},
                {"filters", listed}};
    }
};

// Used both to register the command and to build the expected rejection text, so the two cannot
// drift apart.
constexpr const char* key = "plugin:window|set_size";

// What a call with `arguments` settles with, and whether the handler saw it.
struct Served {
    // A list and not a single string, so a call answered twice, or not at all, shows up in its
    // size.
    std::vector<std::string> answers;
    int handled = 0;
};

// Sets up a new runtime and registry for each call, so no case sees another's state. It dispatches
// straight to the registry without a bridge. The command is a Main one and no queued work is run
// here, so the answer has to arrive before `dispatch` returns; both lambdas also refer to the
// local `served`.
Served serve(const std::string& arguments) {
    auto runtime = zs::testing::FakeRuntime::create();
    CommandRegistry commands;
    Served served;
    EXPECT_TRUE(
        commands.add<Everything>(key, CommandThread::Main, [&](const CommandCall& call, Everything args) {
            ++served.handled;
            call.resolver.resolve(args.to_json());
        }));
    zs::InvokeRequest request;
    request.command = key;
    // The text has to be valid JSON, since `parse` throws otherwise. Calls with odd arguments are
    // therefore written as JSON too, such as `null` or `[800,600]`.
    request.args = nlohmann::json::parse(arguments);
    zs::Resolver resolver([&](zs::InvokeResponse response) { served.answers.push_back(settled(response)); });
    // True is expected for rejected arguments as well: the result does not say whether the command
    // ran, only the answer does.
    EXPECT_TRUE(commands.dispatch(runtime->handle(), request, resolver));
    return served;
}

struct DecodingCase {
    const char* name;
    std::string arguments;
    std::string answer; // the whole answer for a rejection, the members to find for a success
};

class Decoding : public ::testing::TestWithParam<DecodingCase> {};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DecodingCase. It makes a failing case print its name in place of the raw contents.
void PrintTo(const DecodingCase& c, std::ostream* out) {
    *out << c.name;
}

TEST_P(Decoding, ReadsTheRecordOrRejectsNamingCommandAndArgument) {
    const DecodingCase& c = GetParam();
    Served served = serve(c.arguments);
    ASSERT_EQ(served.answers.size(), 1u);
    // The prefix of the expected text picks the kind of check: a rejection is compared whole,
    // wording included, and anything else is parsed as JSON and compared member by member.
    if (c.answer.starts_with("error ")) {
        EXPECT_EQ(served.answers[0], c.answer);
        EXPECT_EQ(served.handled, 0) << "a call whose arguments cannot be read never reaches its command";
        return;
    }
    // Stops the test here on a rejection, because the next step cuts off the three characters of
    // `ok ` and parses the rest as JSON.
    ASSERT_TRUE(served.answers[0].starts_with("ok ")) << served.answers[0];
    const auto echoed = nlohmann::json::parse(served.answers[0].substr(3));
    const auto expected = nlohmann::json::parse(c.answer);
    // Only the members a case names are compared, so a case can list just what it is about. A
    // named member absent from the echo makes `at` throw, which also fails the test. Numbers
    // compare by value, so 800 and 800.0 are equal.
    for (const auto& [member, value] : expected.items())
        EXPECT_EQ(echoed.at(member), value) << member;
}

// Dumping the message as a JSON string adds the quotes and escapes that a settled answer carries.
// `rejected("argument 'width' is missing")` gives `error "Command plugin:window|set_size: argument
// 'width' is missing"`.
std::string rejected(const std::string& why) {
    return "error " + nlohmann::json(std::string("Command ") + key + ": " + why).dump();
}

// The first field of each case becomes part of the test's name, so it must be unique and made of
// letters and digits. The cases also fix how null is treated: for an optional member it means the
// default, but for a required one it is a value of the wrong type, so `"width":null` must be a
// number while an absent width is missing. Nested failures carry the full path, such as
// `filters[0].extensions[1]`.
INSTANTIATE_TEST_SUITE_P(
    Registry, Decoding,
    ::testing::Values(
        DecodingCase{"RequiredOnly", R"({"width":800,"label":"main"})",
                     R"({"width":800.0,"label":"main","count":7,"offset":0,"visible":true,"value":"none",)"
                     R"("title":"default","modal":null,"filters":[]})"},
        DecodingCase{"UnknownMembersAreIgnored", R"({"width":1,"label":"a","Width":"x","extra":[1,2]})",
                     R"({"width":1.0})"},
        DecodingCase{"NullOptionalsTakeTheirDefaults",
                     R"({"width":1,"label":"a","count":null,"visible":null,"options":null})",
                     R"({"count":7,"visible":true,"title":"default"})"},
        DecodingCase{"AnyValueTakesNullAsAValue", R"({"width":1,"label":"a","value":null})",
                     R"({"value":null})"},
        DecodingCase{
            "NestedAndArrays",
            R"({"width":2.5,"label":"a","options":{"modal":false},"value":{"k":[1]},)"
            R"("filters":[{"name":"Images","extensions":["png","jpg"]},{"name":"All"}]})",
            R"({"width":2.5,"title":"untitled","modal":false,"value":{"k":[1]},)"
            R"("filters":[{"name":"Images","extensions":["png","jpg"]},{"name":"All","extensions":[]}]})"},
        DecodingCase{"WholeNumbersInAnyForm", R"({"width":1,"label":"a","count":1e3,"offset":-128})",
                     R"({"count":1000,"offset":-128})"},
        DecodingCase{"IntegerAtItsMaximum", R"({"width":1,"label":"a","count":4294967295,"offset":127})",
                     R"({"count":4294967295,"offset":127})"},
        DecodingCase{"ArgumentsAnArray", "[800,600]", rejected("arguments must be an object")},
        DecodingCase{"ArgumentsNull", "null", rejected("arguments must be an object")},
        DecodingCase{"ArgumentsAString", R"("width")", rejected("arguments must be an object")},
        DecodingCase{"Missing", R"({"label":"a"})", rejected("argument 'width' is missing")},
        DecodingCase{"RequiredNull", R"({"width":null,"label":"a"})",
                     rejected("argument 'width' must be a number")},
        DecodingCase{"NumberAsText", R"({"width":"800","label":"a"})",
                     rejected("argument 'width' must be a number")},
        DecodingCase{"FirstFailureInReadingOrder", R"({"width":"800"})",
                     rejected("argument 'width' must be a number")},
        DecodingCase{"StringAsNumber", R"({"width":1,"label":5})",
                     rejected("argument 'label' must be a string")},
        DecodingCase{"BooleanAsText", R"({"width":1,"label":"a","visible":"true"})",
                     rejected("argument 'visible' must be a boolean")},
        DecodingCase{"Fraction", R"({"width":1,"label":"a","count":1.5})",
                     rejected("argument 'count' must be an integer from 0 to 4294967295")},
        DecodingCase{"Negative", R"({"width":1,"label":"a","count":-1})",
                     rejected("argument 'count' must be an integer from 0 to 4294967295")},
        DecodingCase{"PastTheMaximum", R"({"width":1,"label":"a","count":4294967296})",
                     rejected("argument 'count' must be an integer from 0 to 4294967295")},
        DecodingCase{"PastTheMinimum", R"({"width":1,"label":"a","offset":-129})",
                     rejected("argument 'offset' must be an integer from -128 to 127")},
        DecodingCase{"HugeFloat", R"({"width":1,"label":"a","count":1e300})",
                     rejected("argument 'count' must be an integer from 0 to 4294967295")},
        DecodingCase{"NestedMember", R"({"width":1,"label":"a","options":{"title":3}})",
                     rejected("argument 'options.title' must be a string")},
        DecodingCase{"NestedNotAnObject", R"({"width":1,"label":"a","options":[]})",
                     rejected("argument 'options' must be an object")},
        DecodingCase{"NotAnArray", R"({"width":1,"label":"a","filters":{"name":"x"}})",
                     rejected("argument 'filters' must be an array")},
        DecodingCase{"ElementOfANestedArray",
                     R"({"width":1,"label":"a","filters":[{"name":"x","extensions":["png",7]}]})",
                     rejected("argument 'filters[0].extensions[1]' must be a string")},
        DecodingCase{"MemberOfAnElement", R"({"width":1,"label":"a","filters":[{"name":"x"},{}]})",
                     rejected("argument 'filters[1].name' is missing")},
        DecodingCase{"RecordsOwnCheck", R"({"width":-1,"label":"a"})",
                     rejected("argument 'width' must not be negative")},
        DecodingCase{"TypeFailureBeforeOwnCheck", R"({"width":-1,"label":false})",
                     rejected("argument 'label' must be a string")}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The handler takes only the call and no record, so there is nothing to decode. Arrays, numbers
// and null all pass here, although a command with a record refuses them because its arguments must
// be an object.
TEST(Registry, ACommandWithoutArgumentsReadsNothingThePageSent) {
    auto runtime = zs::testing::FakeRuntime::create();
    // Bare keys are needed for `ping`; under plugin keys a name without the `plugin:` form is
    // refused.
    CommandRegistry commands(CommandRegistry::Keys::Bare);
    ASSERT_TRUE(commands.add("ping", CommandThread::Main,
                             [](const CommandCall& call) { call.resolver.resolve("pong"); }));
    for (const char* arguments : {"{}", "[1]", "5", "null", R"("x")"}) {
        std::vector<std::string> answers;
        zs::InvokeRequest request;
        request.command = "ping";
        request.args = nlohmann::json::parse(arguments);
        zs::Resolver resolver([&](zs::InvokeResponse response) { answers.push_back(settled(response)); });
        ASSERT_TRUE(commands.dispatch(runtime->handle(), request, resolver));
        EXPECT_THAT(answers, ElementsAre(R"(ok "pong")")) << arguments;
    }
}

TEST(Registry, RegistrationIsStrict) {
    struct Case {
        const char* name;
        CommandRegistry::Keys keys;
        std::vector<std::string> added; // the last one is the one judged
        // Empty when the last registration should succeed, otherwise the exact message it should
        // fail with.
        std::optional<std::string> failure;
    };
    // The whole key is what must be unique: `close` may exist under both `window` and `resources`,
    // but the same full key twice is refused. The two key styles exclude each other, so a key that
    // is valid in one registry is refused in the other.
    const std::vector<Case> cases{
        {"PluginKey", CommandRegistry::Keys::Plugin, {"plugin:window|set_size"}, std::nullopt},
        {"SameCommandOfAnotherPlugin",
         CommandRegistry::Keys::Plugin,
         {"plugin:window|close", "plugin:resources|close"},
         std::nullopt},
        {"Twice",
         CommandRegistry::Keys::Plugin,
         {"plugin:window|set_size", "plugin:window|set_size"},
         "command `plugin:window|set_size` is registered twice"},
        {"BareNameAmongPluginKeys",
         CommandRegistry::Keys::Plugin,
         {"set_size"},
         "command `set_size` is not named plugin:<name>|<command>"},
        {"NoCommand",
         CommandRegistry::Keys::Plugin,
         {"plugin:window|"},
         "command `plugin:window|` is not named plugin:<name>|<command>"},
        {"UpperCase",
         CommandRegistry::Keys::Plugin,
         {"plugin:Window|close"},
         "command `plugin:Window|close` is not named plugin:<name>|<command>"},
        {"BareName", CommandRegistry::Keys::Bare, {"get_cache_size"}, std::nullopt},
        {"PluginKeyAmongBareNames",
         CommandRegistry::Keys::Bare,
         {"plugin:window|close"},
         "command `plugin:window|close` is not a bare command name"},
        {"Empty", CommandRegistry::Keys::Bare, {""}, "command `` is not a bare command name"},
    };
    for (const Case& c : cases) {
        CommandRegistry commands(c.keys);
        // Overwritten on every pass of the loop below, so only the result of the last key is left
        // to judge. In the `Twice` case the first, successful result is dropped this way.
        zs::Result<void> last;
        for (const std::string& added : c.added)
            last = commands.add(added, CommandThread::Main, [](const CommandCall&) {});
        if (!c.failure) {
            // The streamed message is evaluated only if the expectation fails, so `error()` is not
            // called on a successful result.
            EXPECT_TRUE(last) << c.name << ": " << last.error().message();
            EXPECT_EQ(commands.failure(), std::nullopt) << c.name;
            continue;
        }
        ASSERT_FALSE(last) << c.name;
        EXPECT_EQ(last.error().message(), *c.failure) << c.name;
        // Kept, so a registration whose result went unread still fails start-up.
        EXPECT_EQ(commands.failure(), last.error()) << c.name;
        // A refused key must not be left behind. With one key added, that key was the refused one
        // and must be absent; with two, as in `Twice`, the first was accepted and must still be
        // there.
        EXPECT_TRUE(commands.contains(c.added.front()) == (c.added.size() > 1)) << c.name;
    }
}

TEST(Registry, TheFirstHandlerStaysWhenASecondIsRefused) {
    auto runtime = zs::testing::FakeRuntime::create();
    CommandRegistry commands;
    ASSERT_TRUE(commands.add("plugin:window|title", CommandThread::Main,
                             [](const CommandCall& call) { call.resolver.resolve("first"); }));
    // Differs from the first registration in thread as well as handler, so the checks below would
    // notice either one being replaced.
    ASSERT_FALSE(commands.add("plugin:window|title", CommandThread::Pool,
                              [](const CommandCall& call) { call.resolver.resolve("second"); }));
    EXPECT_EQ(commands.thread("plugin:window|title"), CommandThread::Main);
    std::vector<std::string> answers;
    zs::InvokeRequest request;
    request.command = "plugin:window|title";
    ASSERT_TRUE(commands.dispatch(runtime->handle(), request, zs::Resolver([&](zs::InvokeResponse response) {
                                      answers.push_back(settled(response));
                                  })));
    EXPECT_THAT(answers, ElementsAre(R"(ok "first")"));
}

TEST(Registry, ClosedRegistryRefusesLateRegistrationsAndKeepsServing) {
    CommandRegistry commands;
    ASSERT_TRUE(commands.add("plugin:window|show", CommandThread::Main, [](const CommandCall&) {}));
    commands.close();
    auto late = commands.add("plugin:window|hide", CommandThread::Main, [](const CommandCall&) {});
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().message(),
              "command `plugin:window|hide` is registered after start-up: commands are "
              "registered while the application is built");
    // The key added before `close` is still listed, and the late one left no trace.
    EXPECT_THAT(commands.keys(), ElementsAre("plugin:window|show"));
    EXPECT_FALSE(commands.contains("plugin:window|hide"));
}

// Calls through the bridge, so the answers take the road a page's do.
class RegistryThroughBridge : public BridgeFixture {
public:
    // Must be declared before `bridge`: members are initialized in declaration order and
    // `make_bridge` is given this pointer. Both share one registry, which lets a test add commands
    // after the bridge has been built.
    std::shared_ptr<CommandRegistry> commands = std::make_shared<CommandRegistry>();
    std::shared_ptr<zs::CommandBridge> bridge = make_bridge(nullptr, commands);
};

// Covers the ways a handler can end: answering twice, answering and then rejecting or the reverse,
// returning silently, and throwing. The first answer wins in each pair, and silence or an
// exception is turned into an error, on the main thread and on the pool alike.
TEST_F(RegistryThroughBridge, EachCallIsAnsweredExactlyOnce) {
    struct Case {
        const char* key;
        CommandThread thread;
        CommandRegistry::Handler handler;
        std::string answer;
    };
    const std::vector<Case> cases{
        {"plugin:window|show", CommandThread::Main,
         [](const CommandCall& call) {
             call.resolver.resolve(1);
             call.resolver.resolve(2);
         },
         "ok 1"},
        {"plugin:window|hide", CommandThread::Main,
         [](const CommandCall& call) {
             // Null is a real answer and counts as the first one, so the rejection after it is
             // dropped.
             call.resolver.resolve(nullptr);
             call.resolver.reject("too late");
         },
         "ok null"},
        {"plugin:window|center", CommandThread::Main,
         [](const CommandCall& call) {
             call.resolver.reject("no window");
             call.resolver.resolve(true);
         },
         R"(error "Command plugin:window|center: no window")"},
        {"plugin:window|close", CommandThread::Main, [](const CommandCall&) {},
         R"(error "Command plugin:window|close ended without an answer")"},
        {"plugin:window|minimize", CommandThread::Pool, [](const CommandCall&) {},
         R"(error "Command plugin:window|minimize ended without an answer")"},
        {"plugin:window|unminimize", CommandThread::Main,
         [](const CommandCall&) { throw std::runtime_error("boom"); },
         R"(error "Command plugin:window|unminimize failed: boom")"},
        {"plugin:window|set_focus", CommandThread::Pool,
         [](const CommandCall&) { throw std::runtime_error("boom"); },
         R"(error "Command plugin:window|set_focus failed: boom")"},
    };
    for (const Case& c : cases)
        ASSERT_TRUE(commands->add(c.key, c.thread, c.handler)) << c.key;
    for (const Case& c : cases) {
        // `answers` belongs to the fixture and outlives the pass, so without this the exact match
        // below would also see the answers of earlier cases.
        answers.clear();
        bridge->invoke(call(c.key), record());
        // Pool tasks go first because their answers are posted to the main thread and are
        // delivered only by `run_posted`. In the other order a pool case would still have no
        // answer when it is checked.
        runtime->run_tasks();
        runtime->run_posted();
        EXPECT_THAT(answers, ElementsAre(c.answer)) << c.key;
        // No call may stay open, even when its handler never answered or threw.
        EXPECT_EQ(bridge->pending_calls(), 0u) << c.key;
    }
}

// Separates the two refusals. `center` is allowed but has no handler, while `spawn` has a handler
// but is not allowed, and being registered does not help it: `spawned` never appears. Both are
// answered within `invoke`, since no tasks or posted work are run here.
TEST_F(RegistryThroughBridge, AnUnregisteredGrantedKeyIsNotFoundAndAnUngrantedOneNotAllowed) {
    ASSERT_TRUE(commands->add("plugin:shell|spawn", CommandThread::Main,
                              [](const CommandCall& call) { call.resolver.resolve("spawned"); }));
    bridge->invoke(call("plugin:window|center"), record());
    bridge->invoke(call("plugin:shell|spawn"), record());
    EXPECT_THAT(answers, ElementsAre(R"(error "Command plugin:window|center not found")",
                                     R"(error "Command plugin:shell|spawn not allowed by ACL")"));
}

TEST_F(RegistryThroughBridge, APoolCommandRunsOffTheMainThreadAndIsAnsweredOnIt) {
    struct Title {
        std::string title;
        static Title read(zs::ArgumentReader& args) { return {args.required<std::string>("title")}; }
    };
    std::vector<bool> ran_on_main, completed_on_main;
    ASSERT_TRUE(commands->add<Title>("plugin:window|set_title", CommandThread::Pool,
                                     [&](const CommandCall& call, Title args) {
                                         // Records the thread the handler really runs on, to be
                                         // compared with the thread on which the answer is
                                         // delivered.
                                         ran_on_main.push_back(call.app.is_main_thread());
                                         call.resolver.resolve("set " + args.title);
                                     }));
    bridge->invoke(call("plugin:window|set_title", "http://localhost:5173", "main", R"({"title":"Inbox"})"),
                   [&](const zs::InvokeResponse& response) {
                       completed_on_main.push_back(runtime->is_main_thread());
                       answers.push_back(settled(response));
                   });
    EXPECT_TRUE(ran_on_main.empty()) << "queued on the pool, not run inside the bridge's call";
    EXPECT_EQ(runtime->pending_tasks(), 1u);

    // A real second thread is needed: run from the test's own thread, the task would not show that
    // the handler works off the main one. Joining before the checks means the vectors are no
    // longer being written when they are read.
    std::thread worker([&] { runtime->run_tasks(); });
    worker.join();
    EXPECT_THAT(ran_on_main, ElementsAre(false));
    EXPECT_TRUE(answers.empty()) << "the answer waits for the main thread";
    // The handler has already resolved, but the call counts as pending until its answer is
    // delivered.
    EXPECT_EQ(bridge->pending_calls(), 1u);

    runtime->run_posted();
    EXPECT_THAT(answers, ElementsAre(R"(ok "set Inbox")"));
    EXPECT_THAT(completed_on_main, ElementsAre(true));
    EXPECT_EQ(bridge->pending_calls(), 0u);
}

// A bad argument is refused up front, without spending a pool task on a call that cannot run.
TEST_F(RegistryThroughBridge, ArgumentsAreReadBeforeAPoolCommandIsQueued) {
    struct Title {
        std::string title;
        static Title read(zs::ArgumentReader& args) { return {args.required<std::string>("title")}; }
    };
    int ran = 0;
    ASSERT_TRUE(commands->add<Title>("plugin:window|set_title", CommandThread::Pool,
                                     [&](const CommandCall&, Title) { ++ran; }));
    bridge->invoke(call("plugin:window|set_title", "http://localhost:5173", "main", R"({"title":null})"),
                   record());
    // Nothing was queued, and the answer below is there without running tasks or posted work, so
    // the rejection came from within `invoke`. Null for a required string is reported as a wrong
    // type, not as missing.
    EXPECT_EQ(runtime->pending_tasks(), 0u);
    EXPECT_THAT(answers,
                ElementsAre(R"(error "Command plugin:window|set_title: argument 'title' must be a string")"));
    EXPECT_EQ(ran, 0);
}

} // namespace
} // namespace bridge_test
