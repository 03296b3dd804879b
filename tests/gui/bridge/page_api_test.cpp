// docs/page-api.md cannot drift from the program: every example block in it runs through the real command
// bridge in a real page, each in a fresh home, and its answer is matched against the one the block shows.

#include "app/lib/dispatch_command.hpp"
#include "app/lib/version.hpp"
#include "bridge_app.hpp"
#include "loopback_server.hpp"
#include "platform/app/plugin_context.hpp"
#include "platform/ipc/command_registry.hpp"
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
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using nlohmann::ordered_json;
using zs::gui::BridgeApp;
using zs::gui::HttpRequest;
using zs::gui::HttpResponse;
using zs::gui::LoopbackServer;

constexpr const char* kDocument = ZS_PAGE_API_DOC;
constexpr const char* kDocumentName = "docs/page-api.md";

// The placeholders an expected answer may hold instead of a value; in the parsed pattern each is a string
// that no answer can hold, as it starts with a NUL.
struct Placeholder {
    std::string_view text;
    std::string marker;
    bool (*accepts)(const ordered_json&);
};
const std::vector<Placeholder>& placeholders() {
    static const std::vector<Placeholder> all{
        {"<number>", std::string("\0number", 7), [](const ordered_json& v) { return v.is_number(); }},
        {"<string>", std::string("\0string", 7), [](const ordered_json& v) { return v.is_string(); }},
        {"<boolean>", std::string("\0boolean", 8), [](const ordered_json& v) { return v.is_boolean(); }},
    };
    return all;
}

// The pattern an expected answer's text stands for; none when it is not JSON once its placeholders (outside
// strings) are taken for values.
std::optional<ordered_json> parse_pattern(std::string_view text) {
    std::string json;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            json += c;
            if (c == '\\' && i + 1 < text.size())
                json += text[++i];
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"')
            in_string = true;
        auto found = std::find_if(placeholders().begin(), placeholders().end(),
                                  [&](const Placeholder& p) { return text.substr(i).starts_with(p.text); });
        if (found != placeholders().end()) {
            json += ordered_json(found->marker).dump();
            i += found->text.size() - 1;
            continue;
        }
        json += c;
    }
    auto pattern = ordered_json::parse(json, nullptr, false);
    if (pattern.is_discarded())
        return std::nullopt;
    return pattern;
}

// The matching rule the document states: the same JSON, members in the same order; a placeholder matches
// any value of its type.
bool matches(const ordered_json& pattern, const ordered_json& actual) {
    if (pattern.is_string()) {
        for (const Placeholder& placeholder : placeholders())
            if (pattern.get_ref<const std::string&>() == placeholder.marker)
                return placeholder.accepts(actual);
    }
    if (pattern.is_object()) {
        if (!actual.is_object() || actual.size() != pattern.size())
            return false;
        return std::equal(pattern.items().begin(), pattern.items().end(), actual.items().begin(),
                          [](const auto& want, const auto& got) {
                              return want.key() == got.key() && matches(want.value(), got.value());
                          });
    }
    if (pattern.is_array()) {
        if (!actual.is_array() || actual.size() != pattern.size())
            return false;
        return std::equal(
            pattern.begin(), pattern.end(), actual.begin(),
            [](const ordered_json& want, const ordered_json& got) { return matches(want, got); });
    }
    // Numbers compare by value whatever their kind (2 is 2.0); values of different types never match.
    return pattern == actual;
}

struct Example {
    int line = 0;                // the opening fence's line in the document
    std::string heading;         // the heading it stands under
    std::string window = "main"; // the window it runs in
    std::string code;            // the async function body, its last statement returned
    std::string call_key;        // the key the last statement invokes, if it names one literally
    bool throws = false;         // whether the outcome is a rejection
    std::string outcome;         // the outcome line as written
    ordered_json expected;

    std::string where() const {
        return std::string(kDocumentName) + ":" + std::to_string(line) + " (under \"" + heading +
               "\", window \"" + window + "\")";
    }
};

// gtest names a parameter by this in its listings and failures.
void PrintTo(const Example& example, std::ostream* out) {
    *out << example.where();
}

struct Document {
    std::vector<Example> examples;
    std::vector<std::string> faults; // "<line>: <what is wrong>" for every malformed example block
};

std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == text.npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t\r") - first + 1));
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string word; in >> word;)
        out.push_back(word);
    return out;
}

// Turns one example block's lines into an example, or says what is wrong with it.
std::optional<std::string> read_block(const std::vector<std::string>& body, Example& example) {
    std::vector<std::string> lines = body;
    while (!lines.empty() && trim(lines.back()).empty())
        lines.pop_back();
    if (lines.empty())
        return "the block is empty";
    const std::string outcome = trim(lines.back());
    lines.pop_back();
    example.outcome = outcome;
    if (outcome.starts_with("// => ")) {
        auto pattern = parse_pattern(outcome.substr(6));
        if (!pattern)
            return "the expected answer is not JSON: " + outcome;
        example.expected = std::move(*pattern);
    } else if (outcome.starts_with("// throws ")) {
        auto message = ordered_json::parse(outcome.substr(10), nullptr, false);
        if (message.is_discarded() || !message.is_string())
            return "the expected rejection is not one JSON string: " + outcome;
        example.throws = true;
        example.expected = std::move(message);
    } else {
        return "the last line is no outcome (\"// => <JSON>\" or \"// throws \"<message>\"\"): " + outcome;
    }
    for (const std::string& line : lines)
        if (trim(line).starts_with("// =>") || trim(line).starts_with("// throws"))
            return "an outcome line before the last line";
    auto last = std::find_if(lines.rbegin(), lines.rend(),
                             [](const std::string& line) { return line.starts_with("await "); });
    if (last == lines.rend())
        return "no line starts with \"await \"";
    const auto statement = last.base() - 1;
    std::string code;
    for (auto line = lines.begin(); line != lines.end(); ++line)
        code += (line == statement ? "return " : "") + *line + "\n";
    example.code = std::move(code);
    std::smatch key;
    const std::string final_line = *statement;
    if (std::regex_search(final_line, key, std::regex(R"(invoke\(\s*(['"])([^'"]*)\1)")))
        example.call_key = key[2];
    return std::nullopt;
}

// Every example block of a markdown text: fenced with the info string "js example" and an optional
// "window=<label>". A fence whose info string mentions "example" in any other way is a fault, so a block
// cannot drop out of the run unseen.
Document parse_document(const std::string& text) {
    Document document;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    std::string heading = "(top)";
    while (std::getline(in, line)) {
        ++number;
        if (line.starts_with("#")) {
            heading = trim(line.substr(line.find_first_not_of('#')));
            continue;
        }
        if (!line.starts_with("```"))
            continue;
        const int opened = number;
        const std::vector<std::string> info = words(line.substr(3));
        std::vector<std::string> body;
        bool closed = false;
        while (std::getline(in, line)) {
            ++number;
            if (trim(line) == "```") {
                closed = true;
                break;
            }
            body.push_back(line);
        }
        auto fault = [&](const std::string& what) {
            document.faults.push_back(std::to_string(opened) + ": " + what);
        };
        const bool mentions_example = std::any_of(info.begin(), info.end(), [](const std::string& word) {
            return word.find("example") != std::string::npos;
        });
        if (!closed) {
            fault("the block is never closed");
            break;
        }
        if (!mentions_example)
            continue;
        if (info.size() < 2 || info[0] != "js" || info[1] != "example") {
            fault("the info string is not \"js example [window=<label>]\"");
            continue;
        }
        Example example;
        example.line = opened;
        example.heading = heading;
        bool attributes_ok = true;
        for (std::size_t i = 2; i < info.size(); ++i) {
            if (info[i].starts_with("window=") && info[i].size() > 7 && i == 2) {
                example.window = info[i].substr(7);
            } else {
                fault("unknown attribute \"" + info[i] + "\"");
                attributes_ok = false;
            }
        }
        if (!attributes_ok)
            continue;
        if (auto problem = read_block(body, example))
            fault(*problem);
        else
            document.examples.push_back(std::move(example));
    }
    return document;
}

std::optional<std::string> read_document() {
    std::ifstream in(kDocument, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Read anew on each use: the examples run are those of the document as it is now.
Document load_document() {
    auto text = read_document();
    return text ? parse_document(*text) : Document{};
}

// The example's code in an async function, settled into {"throws": bool, "json": <text or null>,
// "shown": <String(value)>}, so a value that is no JSON is still reported readably.
std::string settle_example(const Example& example) {
    return "let throws = false, value;\n"
           "try {\n"
           "  value = await (async () => {\n" +
           example.code +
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
bool settled_as_expected(const Example& example, const std::string& settled) {
    auto outcome = ordered_json::parse(settled, nullptr, false);
    if (outcome.is_discarded() || !outcome.is_object() || !outcome["json"].is_string())
        return false;
    if (outcome.value("throws", false) != example.throws)
        return false;
    auto value = ordered_json::parse(outcome["json"].get<std::string>(), nullptr, false);
    return !value.is_discarded() && matches(example.expected, value);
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
    auto text = read_document();
    ASSERT_TRUE(text) << "cannot read " << kDocument;
    const Document document = parse_document(*text);
    for (const std::string& fault : document.faults)
        ADD_FAILURE() << kDocumentName << ":" << fault;
    ASSERT_FALSE(document.examples.empty()) << kDocumentName << " has no example";

    auto shown = [&](auto&& accepts) {
        return std::any_of(document.examples.begin(), document.examples.end(), accepts);
    };
    for (const std::string& command : kProgramCommands)
        EXPECT_TRUE(shown([&](const Example& e) {
            return e.window == "main" && !e.throws && e.call_key == command;
        })) << "no example shows an answer of "
            << command;
    for (const std::string& service : kServices)
        EXPECT_TRUE(shown([&](const Example& e) {
            return e.call_key.starts_with("plugin:" + service + "|");
        })) << "no example calls the service or plugin "
            << service;
}

// A test name made of the example's line and heading.
std::string example_name(const ::testing::TestParamInfo<Example>& example) {
    std::string name = "line_" + std::to_string(example.param.line) + "_";
    for (char c : example.param.heading) {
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

class PageApiExample : public ::testing::TestWithParam<Example> {
protected:
    PageApiExample()
        : server([](const HttpRequest&) {
              HttpResponse page;
              page.body = "<!doctype html><title>page</title><p>page</p>";
              return page;
          }),
          page_url(std::regex_replace(server.url("/"), std::regex("127\\.0\\.0\\.1"), "localhost")) {}

    BridgeApp bridge_app{app::lib::dispatch_command, page_plugins()};
    LoopbackServer server;
    const std::string page_url; // http://localhost:<port>/, an origin the grants name in test builds
};

TEST_P(PageApiExample, AnswersAsTheDocumentShows) {
    const Example& example = GetParam();
    WebKitWebView* view = bridge_app.open(example.window, page_url);
    ASSERT_TRUE(view) << example.where() << ": the page did not load";
    const std::string settled = bridge_app.run(view, settle_example(example));
    EXPECT_TRUE(settled_as_expected(example, settled))
        << example.where() << "\n"
        << example.code << "expected: " << example.outcome << "\n     got: " << show(settled);
}

// A document without examples fails PageApiDocument instead.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PageApiExample);
INSTANTIATE_TEST_SUITE_P(Document, PageApiExample, ::testing::ValuesIn(load_document().examples),
                         example_name);

} // namespace
