// docs/page-api.md cannot drift from the program: every example block in it runs through the real command
// bridge in a real page, each in a fresh home, and its answer is matched against the one the block shows.
// The blocks come from a table made from the document at build time (page_api_table).

#include "app/lib/dispatch_command.hpp"
#include "app/lib/version.hpp"
#include "bridge_app.hpp"
#include "loopback_server.hpp"
#include "page_api_examples.hpp"
#include "platform/runtime/command_registry.hpp"
#include "platform/runtime/plugin_context.hpp"
#include "plugins/autostart/autostart_plugin.hpp"
#include "plugins/clipboard_manager/clipboard_manager_plugin.hpp"
#include "plugins/deep_link/deep_link_plugin.hpp"
#include "plugins/dialog/dialog_plugin.hpp"
#include "plugins/global_shortcut/global_shortcut_plugin.hpp"
#include "plugins/notification/notification_plugin.hpp"
#include "plugins/process/process_plugin.hpp"
#include "plugins/shell/shell_plugin.hpp"
#include "plugins/single_instance/single_instance_plugin.hpp"
#include "plugins/store/store_plugin.hpp"
#include "plugins/updater/updater_plugin.hpp"
#include "plugins/window_state/window_state_plugin.hpp"

#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using nlohmann::ordered_json;
using zs::gui::BridgeApp;
using zs::gui::Document;
using zs::gui::HttpRequest;
using zs::gui::HttpResponse;
using zs::gui::LoopbackServer;
using zs::gui::matches;
using zs::gui::PageApiExample;
using zs::gui::parse_document;
using zs::gui::parse_pattern;
using zs::gui::where;

constexpr const char* kDocumentName = zs::gui::kPageApiDocumentName;

#include "page_api_examples.inc"

// The example's code in an async function, settled into {"throws": bool, "json": <text or null>,
// "shown": <String(value)>}, so a value that is no JSON is still reported readably.
std::string settle_example(const PageApiExample& example) {
    return "let throws = false, value;\n"
           "try {\n"
           "  value = await (async () => {\n" +
           std::string(example.code) +
           "  })();\n"
           "} catch (error) {\n"
           "  throws = true;\n"
           "  value = error;\n"
           "}\n"
           "let json = null;\n"
           "try { json = JSON.stringify(value) ?? null; } catch (error) {}\n"
           "return JSON.stringify({ throws, json, shown: String(value) });\n";
}

std::string show(const std::string& settled) {
    auto outcome = ordered_json::parse(settled, nullptr, false);
    if (outcome.is_discarded() || !outcome.is_object())
        return "the page gave no outcome: " + settled;
    const std::string prefix = outcome.value("throws", false) ? "// throws " : "// => ";
    const auto& json = outcome["json"];
    return prefix + (json.is_string() ? json.get<std::string>()
                                      : "(no JSON) " + outcome.value("shown", std::string()));
}

// The outcome the page settled, when it matches the example's.
bool settled_as_expected(const PageApiExample& example, const ordered_json& expected,
                         const std::string& settled) {
    auto outcome = ordered_json::parse(settled, nullptr, false);
    if (outcome.is_discarded() || !outcome.is_object() || !outcome["json"].is_string())
        return false;
    if (outcome.value("throws", false) != example.throws)
        return false;
    auto value = ordered_json::parse(outcome["json"].get<std::string>(), nullptr, false);
    return !value.is_discarded() && matches(expected, value);
}

// The matching rule and the reader, on their own: both can fail.

struct MatchCase {
    const char* name;
    const char* pattern;
    const char* actual;
    bool matches;
};

void PrintTo(const MatchCase& c, std::ostream* out) {
    *out << c.name;
}

class PageApiMatching : public ::testing::TestWithParam<MatchCase> {};

TEST_P(PageApiMatching, FollowsTheDocumentedRule) {
    const MatchCase& c = GetParam();
    auto pattern = parse_pattern(c.pattern);
    ASSERT_TRUE(pattern) << c.pattern;
    EXPECT_EQ(matches(*pattern, ordered_json::parse(c.actual)), c.matches) << c.pattern << " vs " << c.actual;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PageApiMatching,
    ::testing::Values(
        MatchCase{"NullIsNull", "null", "null", true}, MatchCase{"NullIsNotFalse", "null", "false", false},
        MatchCase{"EqualNumbersOfAnyKind", "2", "2.0", true}, MatchCase{"OtherNumber", "2", "3", false},
        MatchCase{"NumberIsNotString", "1", R"("1")", false}, MatchCase{"TrueIsNotOne", "true", "1", false},
        MatchCase{"PlaceholdersMatchTheirType", R"({"a": <number>, "b": <string>, "c": <boolean>})",
                  R"({"a": 5, "b": "x", "c": false})", true},
        MatchCase{"NumberPlaceholderRefusesString", "<number>", R"("5")", false},
        MatchCase{"StringPlaceholderRefusesNull", "<string>", "null", false},
        MatchCase{"BooleanPlaceholderRefusesNumber", "<boolean>", "0", false},
        MatchCase{"PlaceholderTextInsideAStringIsLiteral", R"("<number>")", "5", false},
        MatchCase{"PlaceholderTextInsideAStringMatchesItself", R"("<number>")", R"("<number>")", true},
        MatchCase{"MemberOrderCounts", R"({"a": 1, "b": 2})", R"({"b": 2, "a": 1})", false},
        MatchCase{"MissingMember", R"({"a": 1, "b": 2})", R"({"a": 1})", false},
        MatchCase{"ExtraMember", R"({"a": 1})", R"({"a": 1, "b": 2})", false},
        MatchCase{"ArrayLength", "[1, <number>]", "[1, 2, 3]", false},
        MatchCase{"NestedPlaceholder", R"([{"x": [<number>]}])", R"([{"x": [7]}])", true}),
    [](const ::testing::TestParamInfo<MatchCase>& c) { return std::string(c.param.name); });

struct BlockCase {
    const char* name;
    const char* markdown;
    const char* fault; // a part of the fault reported, or "" for a well-formed block
};

void PrintTo(const BlockCase& c, std::ostream* out) {
    *out << c.name;
}

class PageApiReader : public ::testing::TestWithParam<BlockCase> {};

TEST_P(PageApiReader, ReportsEveryMalformedExampleBlock) {
    const BlockCase& c = GetParam();
    const Document document = parse_document(c.markdown);
    if (std::string_view(c.fault).empty()) {
        EXPECT_TRUE(document.faults.empty()) << ::testing::PrintToString(document.faults);
        EXPECT_EQ(document.examples.size(), 1u);
    } else {
        ASSERT_EQ(document.faults.size(), 1u) << ::testing::PrintToString(document.faults);
        EXPECT_NE(document.faults[0].find(c.fault), std::string::npos) << document.faults[0];
        EXPECT_TRUE(document.examples.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PageApiReader,
    ::testing::Values(
        BlockCase{"WellFormed", "# h\n```js example window=setup\nawait f()\n// => {\"a\": <number>}\n```\n",
                  ""},
        BlockCase{"SetupLinesBeforeTheCall", "```js example\nlet a = 1\nawait f(a)\n// throws \"no\"\n```\n",
                  ""},
        BlockCase{"NeverClosed", "```js example\nawait f()\n// => null\n", "never closed"},
        BlockCase{"OtherLanguage", "```javascript example\nawait f()\n// => null\n```\n", "info string"},
        BlockCase{"UnknownAttribute", "```js example origin=x\nawait f()\n// => null\n```\n",
                  "unknown attribute"},
        BlockCase{"NoOutcome", "```js example\nawait f()\n```\n", "no outcome"},
        BlockCase{"OutcomeNotLast", "```js example\nawait f()\n// => null\nawait g()\n```\n", "no outcome"},
        BlockCase{"TwoOutcomes", "```js example\nawait f()\n// => null\n// => null\n```\n",
                  "before the last"},
        BlockCase{"AnswerNotJson", "```js example\nawait f()\n// => {a: 1}\n```\n", "not JSON"},
        BlockCase{"UnknownPlaceholder", "```js example\nawait f()\n// => <integer>\n```\n", "not JSON"},
        BlockCase{"RejectionNotAString", "```js example\nawait f()\n// throws 42\n```\n", "JSON string"},
        BlockCase{"NoAwaitLine", "```js example\nf()\n// => null\n```\n", "await"},
        BlockCase{"Empty", "```js example\n```\n", "empty"}),
    [](const ::testing::TestParamInfo<BlockCase>& c) { return std::string(c.param.name); });

// The program's own commands and the services and plugins the grants give window "main".
const std::vector<std::string> kProgramCommands{
    "get_cache_size",          "clear_app_store_data",    "clear_http_cache_only",
    "clear_all_browsing_data", "setup_complete_setup",    "setup_check_autostart",
    "setup_enable_autostart",  "setup_disable_autostart", "show_main_window"};
const std::vector<std::string> kServices{
    "window",          "webview", "app",       "event",        "path",   "resources",
    "image",           "menu",    "tray",      "notification", "store",  "clipboard-manager",
    "process",         "shell",   "autostart", "window-state", "dialog", "deep-link",
    "global-shortcut", "updater"};

TEST(PageApiDocument, IsWellFormedAndShowsEveryCommandAndService) {
    for (const char* fault : kPageApiFaults)
        ADD_FAILURE() << kDocumentName << ":" << fault;
    ASSERT_FALSE(kPageApiExamples.empty()) << kDocumentName << " has no example";

    auto shown = [&](auto&& accepts) {
        return std::any_of(kPageApiExamples.begin(), kPageApiExamples.end(), accepts);
    };
    for (const std::string& command : kProgramCommands)
        EXPECT_TRUE(shown([&](const PageApiExample& e) {
            return std::string_view(e.window) == "main" && !e.throws && e.call_key == command;
        })) << "no example shows an answer of "
            << command;
    for (const std::string& service : kServices)
        EXPECT_TRUE(shown([&](const PageApiExample& e) {
            return std::string_view(e.call_key).starts_with("plugin:" + service + "|");
        })) << "no example calls the service or plugin "
            << service;
}

// A test name made of the example's line and heading.
std::string example_name(const ::testing::TestParamInfo<PageApiExample>& example) {
    std::string name = "line_" + std::to_string(example.param.line) + "_";
    for (char c : std::string_view(example.param.heading)) {
        const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (word)
            name += c;
        else if (!name.ends_with('_'))
            name += '_';
    }
    while (name.ends_with('_'))
        name.pop_back();
    return name;
}

// The plugins whose commands the document shows, made as the program makes them.
std::vector<std::unique_ptr<zs::Plugin>> page_plugins() {
    std::vector<std::unique_ptr<zs::Plugin>> plugins;
    plugins.push_back(zs::plugins::store_plugin());
    plugins.push_back(zs::plugins::clipboard_manager_plugin());
    plugins.push_back(zs::plugins::global_shortcut_plugin());
    plugins.push_back(zs::plugins::dialog_plugin());
    plugins.push_back(zs::plugins::process_plugin());
    plugins.push_back(zs::plugins::shell_plugin());
    plugins.push_back(std::make_unique<zs::plugins::DeepLinkPlugin>(zs::plugins::process_arguments()));
    plugins.push_back(std::make_unique<zs::plugins::AutostartPlugin>(zs::plugins::AutostartPlugin::Options{
        .launcher = zs::plugins::AutostartPlugin::Launcher::LaunchAgent, .args = std::nullopt}));
    plugins.push_back(std::make_unique<zs::plugins::WindowStatePlugin>(
        zs::plugins::WindowStatePlugin::Options{.flags = 0}));
    plugins.push_back(std::make_unique<zs::plugins::NotificationPlugin>(
        zs::plugins::NotificationPlugin::Options{.on_click = nullptr, .server = nullptr, .clock = {}}));
    const auto version = app::lib::program_version();
    plugins.push_back(std::make_unique<zs::plugins::UpdaterPlugin>(
        zs::plugins::UpdaterPlugin::Options{.current_version = version ? version->version : std::string()}));
    return plugins;
}

class PageApiExampleRun : public ::testing::TestWithParam<PageApiExample> {
protected:
    PageApiExampleRun()
        : server([](const HttpRequest&) {
              HttpResponse page;
              page.body = "<!doctype html><title>page</title><p>page</p>";
              return page;
          }),
          page_url(server.localhost_url("/")) {}

    BridgeApp bridge_app{app::lib::dispatch_command, page_plugins()};
    LoopbackServer server;
    const std::string page_url; // http://localhost:<port>/, an origin the grants name in test builds
};

// Each window is made as the program makes it: "main" with its size and minimum, so an example sees what a
// page in the program sees.
TEST_P(PageApiExampleRun, AnswersAsTheDocumentShows) {
    const PageApiExample& example = GetParam();
    const auto expected = zs::gui::parse_outcome(example.outcome);
    ASSERT_TRUE(expected) << where(example) << ": " << example.outcome;
    WebKitWebView* view = bridge_app.open_as_declared(example.window, page_url);
    ASSERT_TRUE(view) << where(example) << ": the page did not load";
    const std::string settled = bridge_app.run(view, settle_example(example));
    EXPECT_TRUE(settled_as_expected(example, *expected, settled))
        << where(example) << "\n"
        << example.code << "expected: " << example.outcome << "\n     got: " << show(settled);
}

// A document without examples fails PageApiDocument instead.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PageApiExampleRun);
INSTANTIATE_TEST_SUITE_P(Document, PageApiExampleRun, ::testing::ValuesIn(kPageApiExamples), example_name);

} // namespace
