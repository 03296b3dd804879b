/*
 * Drives the command bridge over the fake runtime: a call is judged by key, origin and window, its
 * arguments are read and decoded, a handler runs, and the answer lands in the fixture's answers.
 * Queued work waits for the test: run_tasks() does the pool's share and run_posted() the main
 * thread's, so the state between steps can be checked. Plugin keys go to the CommandRegistry,
 * other keys to the program's handler. Two parameterized suites cover admission and argument
 * decoding; the rest covers order, threads, refusals and late answers.
 */
#include "bridge_fixture.hpp"

#include <gmock/gmock.h>
#include <stdexcept>
#include <thread>

namespace bridge_test {
namespace {

using ::testing::ElementsAre;

// The program's command handler for these tests: serves every key it is given and counts the calls.
struct CountingHandler {
    // A pointer, so that the const call operator can count and copies of the handler share one
    // counter.
    int* calls;
    bool operator()(const zs::AppHandle&, const zs::InvokeRequest&, const zs::Resolver& resolver) const {
        ++*calls;
        resolver.resolve("served");
        return true;
    }
};

struct AdmissionCase {
    const char* name;
    std::string key;
    std::string origin;
    std::string window;
    // The exact settled answer; the test derives from it whether the handler ran and whether the
    // arguments were read.
    std::string answer;
};

void PrintTo(const AdmissionCase& c, std::ostream* out) {
    *out << c.name;
}

class Admission : public BridgeFixture, public ::testing::WithParamInterface<AdmissionCase> {};

TEST_P(Admission, JudgesOriginWindowAndKeyBeforeAnyHandlerRuns) {
    const AdmissionCase& c = GetParam();
    int calls = 0;
    auto bridge = make_bridge(CountingHandler{&calls});
    bridge->invoke(call(c.key, c.origin, c.window), record());
    // The answer is there when invoke() returns, with no settle(): a refusal is immediate, and the
    // two-byte body is decoded on the spot.
    EXPECT_THAT(answers, ElementsAre(c.answer));
    // Just the served answer comes from the handler. GrantedPluginCommandWithoutHandler is
    // admitted and its arguments are read, yet calls stays 0 because a plugin key does not reach
    // the program's handler.
    EXPECT_EQ(calls, c.answer == R"(ok "served")" ? 1 : 0);
    // What a refused caller sent is never read.
    EXPECT_EQ(argument_reads, c.answer.ends_with("not allowed by ACL\"") ? 0 : 1);
    EXPECT_EQ(bridge->pending_calls(), 0u);
}

const std::string served = R"(ok "served")";
// Spells the refusal with the key as sent, so the upper-case key and the one with a trailing blank
// show that keys are compared exactly.
std::string refused(const std::string& key) {
    return "error \"Command " + key + " not allowed by ACL\"";
}

INSTANTIATE_TEST_SUITE_P(
    Bridge, Admission,
    ::testing::Values(
        AdmissionCase{"Localhost", "get_cache_size", "http://localhost:5173", "main", served},
        AdmissionCase{"LocalhostHttps", "show_main_window", "https://localhost:8443", "main", served},
        AdmissionCase{"StartOriginIsLocalContent", "get_cache_size", "https://zelksolen.com", "main", served},
        AdmissionCase{"ContentScheme", "get_cache_size", "zs://localhost", "main", served},
        AdmissionCase{"ApplicationHost", "get_cache_size", "https://app.zelksolen.com", "main", served},
        AdmissionCase{"DevelopmentHostOverHttp", "get_cache_size", "http://dev.zelksolen.com", "main",
                      served},
        AdmissionCase{"LoopbackAddress", "get_cache_size", "http://127.0.0.1:5173", "main",
                      refused("get_cache_size")},
        AdmissionCase{"SiteOverHttp", "get_cache_size", "http://zelksolen.com", "main",
                      refused("get_cache_size")},
        AdmissionCase{"LookalikeHost", "get_cache_size", "https://localhost.example.com", "main",
                      refused("get_cache_size")},
        AdmissionCase{"SetupWindow", "get_cache_size", "http://localhost:5173", "setup",
                      refused("get_cache_size")},
        AdmissionCase{"NullOrigin", "get_cache_size", "null", "main", refused("get_cache_size")},
        AdmissionCase{"MissingOrigin", "get_cache_size", "", "main", refused("get_cache_size")},
        AdmissionCase{"FilePage", "get_cache_size", "file:///home/user/_setup.html", "main",
                      refused("get_cache_size")},
        AdmissionCase{"UpperCase", "GET_CACHE_SIZE", "http://localhost:5173", "main",
                      refused("GET_CACHE_SIZE")},
        AdmissionCase{"TrailingBlank", "get_cache_size ", "http://localhost:5173", "main",
                      refused("get_cache_size ")},
        AdmissionCase{"UnknownName", "format_disk", "http://localhost:5173", "main", refused("format_disk")},
        AdmissionCase{"UngrantedPluginCommand", "plugin:shell|spawn", "http://localhost:5173", "main",
                      refused("plugin:shell|spawn")},
        AdmissionCase{"GrantedPluginCommandWithoutHandler", "plugin:window|center", "http://localhost:5173",
                      "main", R"(error "Command plugin:window|center not found")"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(BridgeFixture, AnAdmittedNameTheHandlerDoesNotServeIsNotFound) {
    // Returning false means the key is not served. The call was already admitted by then, so the
    // text says not found and does not mention the ACL.
    auto bridge = make_bridge(
        [](const zs::AppHandle&, const zs::InvokeRequest&, const zs::Resolver&) { return false; });
    bridge->invoke(call("get_cache_size"), record());
    EXPECT_THAT(answers, ElementsAre(R"(error "Command get_cache_size not found")"));
}

TEST_F(BridgeFixture, PluginCommandsReachTheirRegistrantWithTheSelectedGrantsAndScopes) {
    int program_calls = 0;
    struct Named {
        std::optional<std::string> name;
        // The name is optional, so the second call, whose body is {}, is still served and answers
        // null.
        static Named read(zs::ArgumentReader& args) { return {args.optional<std::string>("name")}; }
    };
    auto commands = std::make_shared<zs::CommandRegistry>();
    std::vector<zs::CommandCall> seen;
    ASSERT_TRUE(commands->add<Named>(
        "plugin:shell|execute", zs::CommandThread::Main, [&](const zs::CommandCall& call, Named args) {
            seen.push_back(call);
            call.resolver.resolve(args.name ? nlohmann::json(*args.name) : nlohmann::json());
        }));
    auto bridge = make_bridge(CountingHandler{&program_calls}, commands);
    bridge->invoke(call("plugin:shell|execute", "https://app.zelksolen.com", "main", R"({"name":"x"})"),
                   record());
    bridge->invoke(call("plugin:shell|execute", "http://localhost:1420"), record());
    bridge->invoke(call("plugin:shell|execute", "http://127.0.0.1:1420"), record());

    EXPECT_THAT(answers, ElementsAre(R"(ok "x")", "ok null", refused("plugin:shell|execute")));
    EXPECT_EQ(program_calls, 0);
    ASSERT_EQ(seen.size(), 2u);
    const zs::CommandAuthority& authority = shared_manifest()->authority;
    EXPECT_THAT(seen[0].scopes, ElementsAre(authority.command_scope(1)));
    EXPECT_THAT(seen[1].scopes, ElementsAre(authority.command_scope(2)));
    for (const auto& request : seen) {
        EXPECT_EQ(request.command, "plugin:shell|execute");
        EXPECT_EQ(request.window_label, "main");
        // Checked first, because the loop below would pass on an empty list without testing a
        // grant.
        ASSERT_FALSE(request.grants.empty());
        for (const zs::CommandGrant* grant : request.grants)
            EXPECT_FALSE(grant->is_local());
    }
}

// Bodies and answers are made when the case runs: a 16 MiB string built at registration would be copied
// into every test process of the suite.
struct ArgumentsCase {
    const char* name;
    std::string (*body)();
    std::string (*answer)(); // "ok <args as the handler saw them>" or the rejection
};

class Arguments : public BridgeFixture, public ::testing::WithParamInterface<ArgumentsCase> {};

TEST_P(Arguments, AreDecodedOrRejectedReadably) {
    auto bridge =
        make_bridge([](const zs::AppHandle&, const zs::InvokeRequest& request, const zs::Resolver& resolver) {
            resolver.resolve(request.args);
            return true;
        });
    const std::string expected = GetParam().answer();
    bridge->invoke(call("get_cache_size", "http://localhost:5173", "main", GetParam().body()), record());
    settle();
    ASSERT_EQ(answers.size(), 1u);
    // Only the first 200 bytes are compared, and then the lengths, so a failure with a 16 MiB
    // answer does not print all of it.
    EXPECT_EQ(answers[0].substr(0, 200), expected.substr(0, 200));
    EXPECT_EQ(answers[0].size(), expected.size());
}

// The name only: the body may be megabytes, and gtest prints every case when it lists them.
void PrintTo(const ArgumentsCase& c, std::ostream* out) {
    *out << c.name;
}

std::string max_string() {
    // The two quotes count toward the cap, so the body is exactly max_arguments_bytes long. One
    // blank more, as in OneBytePastTheCap, is refused although it is only whitespace.
    return '"' + std::string(zs::max_arguments_bytes - 2, 'a') + '"';
}
std::string too_large() {
    return R"(error "Command get_cache_size: arguments larger than 16777216 bytes")";
}
std::string not_json() {
    return R"(error "Command get_cache_size: arguments are not valid JSON")";
}
std::string too_deep() {
    return R"(error "Command get_cache_size: arguments nested deeper than 128 levels")";
}
// This second cap, 64 MiB, applies to the decoded value, as a body within the 16 MiB of text can
// take far more memory once decoded.
std::string too_large_decoded() {
    return R"(error "Command get_cache_size: arguments take more than 67108864 bytes once decoded")";
}

// arrays(2) is [[]]: the innermost pair counts as a level, so arrays(128) is at the cap and
// arrays(129) past it.
std::string arrays(std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
}
std::string objects(std::size_t levels) {
    // objects(2) is {"a":{}}. The empty innermost object is a level too, which is why the loop
    // starts at 1. levels must be at least 1, since levels - 1 is unsigned and would wrap at 0.
    std::string body;
    for (std::size_t i = 1; i < levels; ++i)
        body += R"({"a":)";
    return body + "{}" + std::string(levels - 1, '}');
}
// `unit` repeated in an array to the largest body a call may send.
std::string wide_array(std::string_view unit, std::size_t bytes = zs::max_arguments_bytes) {
    std::string body = "[";
    // Each round adds the unit and a comma, and the last comma then becomes the closing bracket.
    // With unit 0 and 5 bytes the body grows from [ to [0, to [0,0, and ends as [0,0], exactly 5
    // bytes. bytes must leave room for one unit, or the opening bracket itself would be
    // overwritten.
    while (body.size() + unit.size() + 1 <= bytes)
        body.append(unit).append(",");
    body.back() = ']';
    return body;
}
// This many opening and closing brackets together fill the 16 MiB cap exactly, so the size check
// passes and the depth check has to answer.
constexpr std::size_t eight_mebi = std::size_t{8} << 20;

// The cases with a NUL pass an explicit length, since a string built from the literal alone would
// end at that byte. 18446744073709551615 is 2^64 - 1, so it has to survive as an unsigned integer
// and not pass through a double. ManyNumbers is 1 MiB of text and stays under the decoded cap;
// ManyEmptyObjects packs about 5.6 million objects into 16 MiB and does not.
INSTANTIATE_TEST_SUITE_P(
    Bridge, Arguments,
    ::testing::Values(
        ArgumentsCase{"Object", [] { return std::string(R"({"app":5})"); },
                      [] { return std::string(R"(ok {"app":5})"); }},
        ArgumentsCase{"Number", [] { return std::string("5"); }, [] { return std::string("ok 5"); }},
        ArgumentsCase{"Ordinary",
                      [] {
                          return std::string(R"( {"name":"Caf\u00e9 — 😀","list":[1,-2,3.5,true,null,)"
                                             R"({"x":[]}],"big":18446744073709551615} )");
                      },
                      [] {
                          return std::string(R"(ok {"big":18446744073709551615,)"
                                             R"("list":[1,-2,3.5,true,null,{"x":[]}],"name":"Café — 😀"})");
                      }},
        ArgumentsCase{"DuplicateKeysKeepTheLast", [] { return std::string(R"({"a":1,"a":[2]})"); },
                      [] { return std::string(R"(ok {"a":[2]})"); }},
        ArgumentsCase{"AtTheCap", max_string, [] { return "ok " + max_string(); }},
        ArgumentsCase{"OneBytePastTheCap", [] { return max_string() + " "; }, too_large},
        ArgumentsCase{"Empty", [] { return std::string(); }, not_json},
        ArgumentsCase{"Truncated", [] { return std::string("{\"a\":"); }, not_json},
        ArgumentsCase{"TrailingText", [] { return std::string("{} {}"); }, not_json},
        ArgumentsCase{"InvalidUtf8", [] { return std::string("\"\xff\""); }, not_json},
        // The library's reader ends the text at a NUL byte and skips a leading byte-order mark.
        ArgumentsCase{"NulThenJunk", [] { return std::string("{}\0junk", 7); }, not_json},
        ArgumentsCase{"TrailingNul", [] { return std::string("{}\0", 3); }, not_json},
        ArgumentsCase{"ByteOrderMark", [] { return std::string("\xEF\xBB\xBF{}"); }, not_json},
        ArgumentsCase{"ByteOrderMarkInAString", [] { return std::string("\"\xEF\xBB\xBF\""); },
                      [] { return std::string("ok \"\xEF\xBB\xBF\""); }},
        ArgumentsCase{"RawTabInAString", [] { return std::string("{\"a\":\"\t\"}"); }, not_json},
        ArgumentsCase{"RawEscapeInAString", [] { return std::string("{\"a\":\"\x1b[2J\"}"); }, not_json},
        ArgumentsCase{"ArraysAtTheDepthCap", [] { return arrays(128); }, [] { return "ok " + arrays(128); }},
        ArgumentsCase{"ArraysOnePastTheDepthCap", [] { return arrays(129); }, too_deep},
        ArgumentsCase{"ObjectsAtTheDepthCap", [] { return objects(128); },
                      [] { return "ok " + objects(128); }},
        ArgumentsCase{"ObjectsOnePastTheDepthCap", [] { return objects(129); }, too_deep},
        ArgumentsCase{"EightMebiLevels", [] { return arrays(eight_mebi); }, too_deep},
        // Ends in a syntax error: the depth message shows the reader stopped at the cap, read no further
        // and so built nothing deeper.
        ArgumentsCase{"EightMebiLevelsNeverClosed", [] { return std::string(eight_mebi, '[') + "x"; },
                      too_deep},
        ArgumentsCase{"ManyNumbers", [] { return wide_array("0", std::size_t{1} << 20); },
                      [] { return "ok " + wide_array("0", std::size_t{1} << 20); }},
        // Two bytes of text per empty object, each a block of its own once decoded.
        ArgumentsCase{"ManyEmptyObjects", [] { return wide_array("{}"); }, too_large_decoded},
        ArgumentsCase{"ManyEmptyStrings", [] { return wide_array(R"("")"); }, too_large_decoded}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// A record that reads every member it is given, as the image plugin reads its bytes.
struct Numbers {
    std::vector<int> values;
    static Numbers read(zs::ArgumentReader& args) { return {args.required<std::vector<int>>("values")}; }
};

// `count` numbers as the arguments' text, {"values":[7,7,...]}.
std::string numbers_body(std::size_t count) {
    std::string body = R"({"values":[)";
    for (std::size_t i = 0; i < count; ++i)
        body += i ? ",7" : "7";
    return body + "]}";
}

// Arguments longer than max_inline_arguments_bytes are decoded and read into the command's record on the
// pool: the main loop turns meanwhile, and the command then starts on the main thread, after every call
// that came before it and before every call that came after.
TEST_F(BridgeFixture, LargeArgumentsAreReadOnThePoolAndCallsStillStartInTheOrderTheyCame) {
    auto commands = std::make_shared<zs::CommandRegistry>();
    std::vector<std::string> started;
    ASSERT_TRUE(commands->add<Numbers>("plugin:image|new", zs::CommandThread::Main,
                                       [&](const zs::CommandCall& call, Numbers args) {
                                           EXPECT_TRUE(runtime->is_main_thread());
                                           started.push_back(std::to_string(args.values.size()));
                                           call.resolver.resolve(args.values.size());
                                       }));
    commands->close();
    auto bridge = make_bridge(nullptr, commands);
    // n numbers take 2n - 1 bytes with their commas and the wrapping 13 more, so half the limit
    // plus one is certain to exceed it.
    const std::size_t large = zs::max_inline_arguments_bytes / 2 + 1; // two bytes of text each
    bridge->invoke(call("plugin:image|new", "http://localhost:5173", "main", numbers_body(1)), record());
    bridge->invoke(call("plugin:image|new", "http://localhost:5173", "main", numbers_body(large)), record());
    // This short call is read at once, but its start waits behind the large one. That is why
    // argument_reads is 2 below, for the bodies with 1 and 2 numbers, and why two calls are
    // pending.
    bridge->invoke(call("plugin:image|new", "http://localhost:5173", "main", numbers_body(2)), record());
    // Refused before anything is read: answered at once, waiting for nobody.
    bridge->invoke(call("plugin:image|new", "http://127.0.0.1:1"), record());

    EXPECT_THAT(started, ElementsAre("1")) << "the small call ahead starts at once";
    EXPECT_THAT(answers, ElementsAre("ok 1", refused("plugin:image|new")));
    EXPECT_EQ(runtime->pending_tasks(), 1u) << "the large text is read on the pool";
    EXPECT_EQ(argument_reads, 2) << "a text known to be long is not even read on the main thread";
    EXPECT_EQ(bridge->pending_calls(), 2u);

    // The pool reads and decodes the large body here and leaves the start to the main thread;
    // run_posted() then starts it and, straight after, the short call that waited.
    runtime->run_tasks();
    EXPECT_EQ(argument_reads, 3);
    EXPECT_THAT(started, ElementsAre("1")) << "read, but started only on the main thread";
    runtime->run_posted();
    EXPECT_THAT(started, ElementsAre("1", std::to_string(large), "2"));
    settle();
    EXPECT_THAT(answers,
                ElementsAre("ok 1", refused("plugin:image|new"), "ok " + std::to_string(large), "ok 2"));
    EXPECT_EQ(bridge->pending_calls(), 0u);
}

// Read on the pool or at once, the arguments get the same refusals, and a command they cannot be read for
// never runs.
TEST_F(BridgeFixture, LargeArgumentsAreRefusedAsSmallOnesAre) {
    auto commands = std::make_shared<zs::CommandRegistry>();
    int runs = 0;
    ASSERT_TRUE(commands->add<Numbers>("plugin:image|new", zs::CommandThread::Main,
                                       [&](const zs::CommandCall& call, Numbers) {
                                           ++runs;
                                           call.resolver.resolve(nullptr);
                                       }));
    commands->close();
    auto bridge = make_bridge(nullptr, commands);
    // JSON allows trailing blanks, so the padding moves each body past the inline limit without
    // changing what it means. The first round, with no padding, takes the inline path and the
    // second the pool.
    const std::string padding(zs::max_inline_arguments_bytes, ' ');
    for (const std::string& pad : {std::string(), padding}) {
        bridge->invoke(call("plugin:image|new", "http://localhost:5173", "main", R"({"values":"7"})" + pad),
                       record());
        bridge->invoke(call("plugin:image|new", "http://localhost:5173", "main", R"({"values":[)" + pad),
                       record());
        bridge->invoke(call("plugin:image|size", "http://localhost:5173", "main", "{}" + pad), record());
        settle();
    }
    const std::string mistyped = R"(error "Command plugin:image|new: argument 'values' must be an array")";
    const std::string not_json = R"(error "Command plugin:image|new: arguments are not valid JSON")";
    const std::string unserved = R"(error "Command plugin:image|size not found")";
    EXPECT_THAT(answers, ElementsAre(mistyped, not_json, unserved, mistyped, not_json, unserved));
    EXPECT_EQ(runs, 0);
}

TEST_F(BridgeFixture, ARefusedCallIsRefusedWhateverItsBody) {
    auto bridge = make_bridge(nullptr);
    // The body is one byte over the cap, yet the answer is the refusal: admission comes first, so
    // a caller that may not call learns nothing about the size.
    bridge->invoke(
        call("get_cache_size", "http://127.0.0.1:1", "main", std::string(zs::max_arguments_bytes + 1, 'x')),
        record());
    EXPECT_THAT(answers, ElementsAre(refused("get_cache_size")));
}

// The length check comes before the judgement: one byte too many gives the length message without
// the key, while a key of exactly the limit is judged and refused by name. Neither call has its
// arguments read.
TEST_F(BridgeFixture, AKeyPastItsLimitIsRejectedUnjudgedAndNotEchoed) {
    int calls = 0;
    auto bridge = make_bridge(CountingHandler{&calls});
    const std::string limit = std::to_string(zs::max_command_key_bytes);
    bridge->invoke(call(std::string(zs::max_command_key_bytes + 1, 'k')), record());
    bridge->invoke(call(std::string(zs::max_command_key_bytes, 'k')), record());
    EXPECT_THAT(answers, ElementsAre("error \"The command key is longer than " + limit + " bytes\"",
                                     refused(std::string(zs::max_command_key_bytes, 'k'))));
    EXPECT_EQ(argument_reads, 0);
    EXPECT_EQ(calls, 0);
}

TEST_F(BridgeFixture, TheCallingDocumentReachesTheHandler) {
    std::vector<zs::CallerDocument> callers;
    auto bridge = make_bridge(
        [&](const zs::AppHandle&, const zs::InvokeRequest& request, const zs::Resolver& resolver) {
            callers.push_back(request.caller);
            resolver.resolve(nullptr);
            return true;
        });
    zs::BridgeCall first = call("show_main_window");
    first.caller = {7, 41};
    zs::BridgeCall second = call("show_main_window");
    second.caller = {7, 42};
    bridge->invoke(std::move(first), record());
    bridge->invoke(std::move(second), record());
    EXPECT_THAT(callers, ElementsAre(zs::CallerDocument{7, 41}, zs::CallerDocument{7, 42}));
}

TEST_F(BridgeFixture, ErrorTextsWithIllFormedUtf8StayValidJson) {
    auto bridge = make_bridge(nullptr);
    // FF and C3 each become one U+FFFD; C3 would start a two-byte character, but the s after it
    // cannot continue it.
    bridge->invoke(call("get\xff\xc3size"), record());
    EXPECT_THAT(answers, ElementsAre("error \"Command get\xEF\xBF\xBD\xEF\xBF\xBDsize not allowed by ACL\""));
}

// Covers a handler that answers more than once, one that answers and then returns false, one that
// drops its resolver and one that throws. The first answer wins, and where there is none the
// bridge makes an error.
TEST_F(BridgeFixture, EachCallIsAnsweredExactlyOnce) {
    struct Case {
        const char* key;
        zs::CommandHandler handler;
        std::string answer;
    };
    const std::vector<Case> cases{
        {"show_main_window",
         [](const zs::AppHandle&, const zs::InvokeRequest&, const zs::Resolver& resolver) {
             resolver.resolve(1);
             resolver.reject("second");
             resolver.resolve(3);
             return true;
         },
         "ok 1"},
        {"get_cache_size", // declines after answering: the answer stands
         [](const zs::AppHandle&, const zs::InvokeRequest&, const zs::Resolver& resolver) {
             resolver.resolve(nullptr);
             return false;
         },
         "ok null"},
        {"clear_app_store_data", // loses its resolver: the page's promise still settles
         [](const zs::AppHandle&, const zs::InvokeRequest&, const zs::Resolver&) { return true; },
         R"(error "Command clear_app_store_data ended without an answer")"},
        {"setup_complete_setup",
         [](const zs::AppHandle&, const zs::InvokeRequest&, const zs::Resolver&) -> bool {
             throw std::runtime_error("boom");
         },
         R"(error "Command setup_complete_setup failed: boom")"},
    };
    for (const Case& c : cases) {
        answers.clear();
        auto bridge = make_bridge(c.handler);
        bridge->invoke(call(c.key), record());
        EXPECT_THAT(answers, ElementsAre(c.answer)) << c.key;
        EXPECT_EQ(bridge->pending_calls(), 0u);
    }
}

// A handler that keeps the call's resolver in `kept` to answer later.
zs::CommandHandler keep_resolver(zs::Resolver& kept) {
    return [&kept](const zs::AppHandle&, const zs::InvokeRequest&, const zs::Resolver& resolver) {
        kept = resolver;
        return true;
    };
}

TEST_F(BridgeFixture, AnAnswerFromAnotherThreadIsCompletedOnTheMainThread) {
    zs::Resolver kept;
    auto bridge = make_bridge(keep_resolver(kept));
    std::vector<bool> on_main;
    bridge->invoke(call("clear_all_browsing_data"), [&](const zs::InvokeResponse& response) {
        on_main.push_back(runtime->is_main_thread());
        answers.push_back(settled(response));
    });
    EXPECT_EQ(bridge->pending_calls(), 1u);
    // The thread is joined before the checks, so the first resolve() has surely happened and its
    // answer is only waiting to be posted through. The later reject() and the release of the
    // resolver must add no second answer.
    std::thread([&] {
        kept.resolve(nullptr);
        kept.reject("late");
        kept = {};
    }).join();
    EXPECT_TRUE(answers.empty()) << "nothing completes off the main thread";
    runtime->run_posted();
    EXPECT_THAT(answers, ElementsAre("ok null"));
    EXPECT_THAT(on_main, ElementsAre(true));
    EXPECT_EQ(bridge->pending_calls(), 0u);
}

TEST_F(BridgeFixture, LateAnswersAreDroppedSafely) {
    // Once the event loop takes no more messages, and once the bridge itself has gone.
    zs::Resolver kept;
    auto bridge = make_bridge(keep_resolver(kept));
    bridge->invoke(call("clear_all_browsing_data"), record());
    // With posting refused, an answer given on another thread has no way to the main thread. It is
    // dropped, neither completed on the wrong thread nor queued for later.
    runtime->set_post_fails(true);
    std::thread([&] { kept.resolve(nullptr); }).join();
    runtime->set_post_fails(false);
    EXPECT_EQ(runtime->run_posted(), 0u);

    bridge->invoke(call("clear_all_browsing_data"), record());
    // The bridge goes while a call is still open. The resolver kept by the test must then do
    // nothing, both when it is used on the main thread and when it is released on another.
    bridge.reset();
    kept.resolve(nullptr);
    std::thread([&] { kept = {}; }).join();
    runtime->run_posted();
    EXPECT_TRUE(answers.empty());
}

} // namespace
} // namespace bridge_test
