// The shell plugin's page commands: open hands only http, https, mailto and tel addresses to the default
// handler; execute runs only an exact entry of the call's scope, directly and with its output collected,
// and never an entry whose program belongs to another system, the program's own two included.

#include "app/manifest/build_app_manifest.hpp"
#include "platform/ipc/command_authority.hpp"
#include "plugins/shell/shell_plugin.hpp"
#include "support/fake_url_opener.hpp"
#include "support/plugin_calls.hpp"
#include "support/temp_dir.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iterator>

namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using zs::GrantScope;
using zs::testing::ok;
using zs::testing::rejected;

// Drives the shell plugin's open and execute through PluginCalls with a fake URL opener and a
// clock the tests move by hand. An open call has its argument checked and its address parsed and
// serialised before it reaches the opener; an execute call has its arguments checked, is matched
// by name against the scopes passed with it, and then starts a real child process. Both draw on
// one launch budget measured by the fixture's clock. Derived fixtures supply the scopes: the
// program's own grants, entries written by a test, or such entries under small limits.
class ShellCommands : public ::testing::Test {
protected:
    // The plugin reads the clock through this lambda, so adding to now moves the budget's window
    // without waiting. opener and now are declared before plugin because its constructor is given
    // both, the clock by way of this.
    explicit ShellCommands(zs::plugins::ProgramLimits limits = {})
        : plugin(opener, limits, [this] { return now; }) {}

    std::shared_ptr<zs::testing::FakeUrlOpener> opener = std::make_shared<zs::testing::FakeUrlOpener>();
    std::chrono::steady_clock::time_point now{};
    zs::plugins::ShellPlugin plugin;
    zs::testing::PluginCalls calls{plugin};
};

TEST_F(ShellCommands, ServeOpenAndExecuteOnThePool) {
    EXPECT_EQ(calls.commands().keys(),
              (std::vector<std::string>{"plugin:shell|execute", "plugin:shell|open"}));
    EXPECT_EQ(calls.commands().thread("plugin:shell|open"), zs::CommandThread::Pool);
    EXPECT_EQ(calls.commands().thread("plugin:shell|execute"), zs::CommandThread::Pool);
}

TEST_F(ShellCommands, TheHandlerIsLookedUpInATaskNotInTheBridgesCall) {
    // The fake runtime runs tasks on the test's thread, so the journal tells: a task was spawned for the
    // call before the opener was reached.
    std::vector<std::string> before_open;
    // The hook copies the journal at the moment the opener is reached. Had it not run, before_open
    // would stay empty and the last check would fail.
    opener->on_open = [&] { before_open = calls.runtime().operations(); };
    calls.runtime().clear_operations();
    ASSERT_EQ(calls.call("open", {{"path", "https://example.com/"}}), ok(nullptr));
    EXPECT_THAT(before_open, ElementsAre("spawn"));
}

struct OpenCase {
    const char* name;
    json (*path)();     // made in the test: one is a megabyte
    std::string opened; // what the handler gets; "" when the call is refused
    // Read only when opened is empty; the text follows the command's prefix.
    std::string why = "";
};

void PrintTo(const OpenCase& c, std::ostream* out) {
    *out << c.name;
}

class ShellOpen : public ShellCommands, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(ShellOpen, HandsOnlyWebMailAndPhoneAddressesToTheDefaultHandler) {
    const OpenCase& c = GetParam();
    // The call also names a program in 'with'. It goes along in each case, and the opener still
    // records the address alone.
    const std::string answer = calls.call("open", {{"path", c.path()}, {"with", "firefox"}});
    if (c.opened.empty()) {
        EXPECT_EQ(answer, rejected("Command plugin:shell|open: " + c.why));
        EXPECT_THAT(opener->opened, IsEmpty());
    } else {
        EXPECT_EQ(answer, ok(nullptr));
        EXPECT_THAT(opener->opened, ElementsAre(c.opened));
    }
}

constexpr const char* kOpenable = "argument 'path' must be an http, https, mailto or tel address";

std::string not_opened(const std::string& scheme) {
    return std::string(kOpenable) + " (the scheme '" + scheme + "' is not opened)";
}

// The prefix is 20 bytes, so with the cap of 32768 there are 32748 letters and the address is
// exactly as long as allowed. One more letter is the PastTheLengthCap case.
std::string longest() {
    return "https://example.com/" + std::string(zs::plugins::kMaxOpenAddress - 20, 'a');
}

INSTANTIATE_TEST_SUITE_P(
    Shell, ShellOpen,
    ::testing::Values(
        OpenCase{"Https", []() -> json { return "https://example.com/a?b=c#d"; },
                 "https://example.com/a?b=c#d"},
        OpenCase{"HttpSerialised", []() -> json { return " HTTP://Example.COM/a b "; },
                 "http://example.com/a%20b"},
        OpenCase{"Mailto", []() -> json { return "mailto:ada@example.com?subject=Hi there"; },
                 "mailto:ada@example.com?subject=Hi%20there"},
        OpenCase{"Tel", []() -> json { return "tel:+1-555-0100"; }, "tel:+1-555-0100"},
        OpenCase{"AtTheLengthCap", []() -> json { return longest(); }, longest()},
        OpenCase{"PastTheLengthCap", []() -> json { return longest() + "a"; }, "",
                 "argument 'path' must be at most 32768 bytes long"},
        OpenCase{"OneMegabyte", []() -> json { return "https://example.com/" + std::string(1 << 20, 'a'); },
                 "", "argument 'path' must be at most 32768 bytes long"},
        OpenCase{"File", []() -> json { return "file:///etc/passwd"; }, "", not_opened("file")},
        OpenCase{"Javascript", []() -> json { return "javascript:alert(1)"; }, "", not_opened("javascript")},
        OpenCase{"Data", []() -> json { return "data:text/html,<script>alert(1)</script>"; }, "",
                 not_opened("data")},
        OpenCase{"OwnContent", []() -> json { return "zs://localhost/index.html"; }, "", not_opened("zs")},
        OpenCase{"OwnBridge", []() -> json { return "zs-ipc://localhost/show_main_window"; }, "",
                 not_opened("zs-ipc")},
        OpenCase{"OwnDeepLink", []() -> json { return "zelksolen://open"; }, "", not_opened("zelksolen")},
        OpenCase{"Ftp", []() -> json { return "ftp://example.com/"; }, "", not_opened("ftp")},
        OpenCase{"LocalPath", []() -> json { return "/etc/passwd"; }, "",
                 std::string(kOpenable) + " (not an absolute URL)"},
        OpenCase{"Newline", []() -> json { return "https://example.com/\nfile:///etc/passwd"; }, "",
                 "argument 'path' must not hold control characters"},
        OpenCase{"Nul", []() -> json { return std::string("https://example.com/\0", 21); }, "",
                 "argument 'path' must not hold control characters"},
        OpenCase{"Null", []() -> json { return nullptr; }, "", "argument 'path' must be a string"},
        OpenCase{"Number", []() -> json { return 7; }, "", "argument 'path' must be a string"}),
    [](const ::testing::TestParamInfo<OpenCase>& c) { return std::string(c.param.name); });

std::string not_international(const std::string& why) {
    return std::string(kOpenable) + " (the host is not a valid internationalised name: " + why + ")";
}

// Given both when what follows the prefix does not decode, as in xn--zz, and when nothing follows
// it, as in xn--.
const std::string kPunycode = "a label that starts with 'xn--' is not valid punycode";
// The limit applies to the encoded label. 55 letters and ü give xn-- (4), the letters (55) and
// -8yf (4), 63 bytes, which passes; with 56 letters it is 64 and refused, whether the page wrote
// the Unicode or the ACE form.
const std::string kTooLong = "a label is longer than 63 bytes in its ASCII form";
// Applies to the decoded and mapped label: a name already in ACE form is decoded and checked like
// one written in Unicode, and the fullwidth percent sign is refused too, as it maps to an ASCII
// character not allowed there.
const std::string kDisallowed = "a label holds a character that host names may not hold";

// Internationalised hosts reach the handler in ACE form, whichever form the page wrote.
INSTANTIATE_TEST_SUITE_P(
    InternationalHosts, ShellOpen,
    ::testing::Values(
        OpenCase{"Unicode", []() -> json { return "https://münchen.de/"; }, "https://xn--mnchen-3ya.de/"},
        OpenCase{"Ace", []() -> json { return "https://xn--mnchen-3ya.de/"; }, "https://xn--mnchen-3ya.de/"},
        OpenCase{"AceUpperCase", []() -> json { return "HTTPS://XN--MNCHEN-3YA.DE/"; },
                 "https://xn--mnchen-3ya.de/"},
        OpenCase{"UnicodeUpperCaseWithPortPathAndQuery",
                 []() -> json { return "https://MÜNCHEN.DE:8443/straße?q=ü"; },
                 "https://xn--mnchen-3ya.de:8443/stra%C3%9Fe?q=%C3%BC"},
        OpenCase{"PercentEncodedUnicode", []() -> json { return "https://m%C3%BCnchen.de/"; },
                 "https://xn--mnchen-3ya.de/"},
        OpenCase{"SharpSKeptNotMappedToSs", []() -> json { return "https://faß.de/"; },
                 "https://xn--fa-hia.de/"},
        OpenCase{"FullwidthMappedToAscii", []() -> json { return "https://ｅｘａｍｐｌｅ．ｃｏｍ/"; },
                 "https://example.com/"},
        OpenCase{"OneScriptThroughout", []() -> json { return "https://пример.рф/"; },
                 "https://xn--e1afmkfd.xn--p1ai/"},
        OpenCase{"LatinBesideKatakana", []() -> json { return "http://ソニーsony.jp/"; },
                 "http://xn--sony-fo4c6cxq.jp/"},
        OpenCase{"AsciiLabelsBesideLeftAlone", []() -> json { return "https://ab--c.bücher.example/"; },
                 "https://ab--c.xn--bcher-kva.example/"},
        OpenCase{"AceLabelOf63Bytes", []() -> json { return "https://" + std::string(55, 'a') + "ü.de/"; },
                 "https://xn--" + std::string(55, 'a') + "-8yf.de/"},
        OpenCase{"NameOf253BytesAndAFinalDot",
                 []() -> json {
                     // The encoded name is 7 + 1 + 63 + 1 + 63 + 1 + 63 + 1 + 53 = 253 bytes, the
                     // 7 being xn--tda. The final dot is not counted and is kept in the address.
                     return "https://ü." + std::string(63, 'a') + "." + std::string(63, 'b') + "." +
                            std::string(63, 'c') + "." + std::string(53, 'd') + "./";
                 },
                 "https://xn--tda." + std::string(63, 'a') + "." + std::string(63, 'b') + "." +
                     std::string(63, 'c') + "." + std::string(53, 'd') + "./"},
        OpenCase{"NameOf254Bytes",
                 []() -> json {
                     // One d more than above makes 254 bytes, while each label stays within 63, so
                     // the name's total length is what gets it refused.
                     return "https://ü." + std::string(63, 'a') + "." + std::string(63, 'b') + "." +
                            std::string(63, 'c') + "." + std::string(54, 'd') + "/";
                 },
                 "", not_international("the name is longer than 253 bytes in its ASCII form")},
        OpenCase{"InvalidPunycode", []() -> json { return "https://xn--zz.de/"; }, "",
                 not_international(kPunycode)},
        OpenCase{"EmptyPunycode", []() -> json { return "https://xn--.de/"; }, "",
                 not_international(kPunycode)},
        OpenCase{"AceOfADisallowedCharacter", []() -> json { return "https://xn--ls8h.la/"; }, "",
                 not_international(kDisallowed)},
        OpenCase{"AceThatIsNoName", []() -> json { return "https://www.xn--a.de/"; }, "",
                 not_international(kDisallowed)},
        OpenCase{"UnicodeLabelOf64BytesInAce",
                 []() -> json { return "https://" + std::string(56, 'a') + "ü.de/"; }, "",
                 not_international(kTooLong)},
        OpenCase{"AceLabelOf64Bytes",
                 []() -> json { return "https://xn--" + std::string(56, 'a') + "-qyf.de/"; }, "",
                 not_international(kTooLong)},
        OpenCase{"CyrillicAmongLatin", []() -> json { return "https://аpple.com/"; }, "",
                 not_international("a label mixes Cyrillic and Latin letters")},
        OpenCase{"CyrillicAmongLatinAsAce", []() -> json { return "https://xn--pple-43d.com/"; }, "",
                 not_international("a label mixes Cyrillic and Latin letters")},
        OpenCase{"GreekAmongLatin", []() -> json { return "https://gοοgle.com/"; }, "",
                 not_international("a label mixes Latin and Greek letters")},
        OpenCase{
            "ZeroWidthJoiner", []() -> json { return "https://a\u200db.de/"; }, "",
            not_international("a label holds a joiner or a character outside the context it is allowed in")},
        OpenCase{"RightToLeftBesideLatin", []() -> json { return "https://\u05d0a.de/"; }, "",
                 not_international("a label breaks the rules for right-to-left text")},
        OpenCase{"LeadingHyphen", []() -> json { return "https://-ü.de/"; }, "",
                 not_international("a label starts or ends with a hyphen")},
        OpenCase{"NotUtf8", []() -> json { return "https://%FF%FE.de/"; }, "",
                 not_international("the name is not UTF-8")},
        OpenCase{"EncodedNulInAUnicodeLabel", []() -> json { return "https://ü%00.de/"; }, "",
                 std::string(kOpenable) + " (forbidden character in host)"},
        OpenCase{"AsciiPunctuationInAUnicodeLabel", []() -> json { return "https://ü\uff05.de/"; }, "",
                 not_international(kDisallowed)}),
    [](const ::testing::TestParamInfo<OpenCase>& c) { return std::string(c.param.name); });

TEST_F(ShellCommands, AHandlerThatCannotBeStartedIsNamed) {
    opener->failure = zs::Error::message("No application is registered as handling this file");
    EXPECT_EQ(calls.call("open", {{"path", "https://example.com"}}),
              rejected("Command plugin:shell|open: No application is registered as handling this file"));
}

// The program's own execute scopes, as its grants give them.
class ProgramScopes : public ShellCommands {
protected:
    // The two scopes go along with a call together, so the entry is found by name in whichever of
    // them holds it.
    std::vector<const GrantScope*> scopes() const {
        const auto& authority = manifest.authority;
        return {authority.command_scope(1), authority.command_scope(2)};
    }
    zs::AppManifest manifest =
        app::manifest::build_app_manifest({}, app::manifest::Capabilities::ProductionAndDevelopment);
};

TEST_F(ProgramScopes, NeitherEntryRunsOnThisSystemAndEachRefusalNamesIt) {
    ASSERT_THAT(scopes(), ::testing::Each(::testing::NotNull()));
    EXPECT_EQ(
        calls.call("execute", {{"program", "open-macos-notification-settings"}}, scopes()),
        rejected("Command plugin:shell|execute: the entry 'open-macos-notification-settings' runs 'open', a "
                 "program of macOS, not of this system: nothing was run"));
    // The arguments given are the entry's own, so the call gets past their comparison to the check
    // of the system.
    EXPECT_EQ(
        calls.call("execute",
                   {{"program", "open-windows-notification-settings"},
                    {"args", json::array({"/c", "start", "ms-settings:notifications"})}},
                   scopes()),
        rejected("Command plugin:shell|execute: the entry 'open-windows-notification-settings' runs 'cmd', a "
                 "program of Windows, not of this system: nothing was run"));
}

TEST_F(ProgramScopes, ANameOutsideTheScopeOrArgumentsOfThePagesOwnAreRefused) {
    EXPECT_EQ(calls.call("execute", {{"program", "sh"}, {"args", json::array({"-c", "id"})}}, scopes()),
              rejected("Command plugin:shell|execute: no scope entry is named 'sh'"));
    // The entry would be refused as a macOS program in any case; the answer shows that the
    // arguments are compared first.
    EXPECT_EQ(
        calls.call("execute",
                   {{"program", "open-macos-notification-settings"}, {"args", json::array({"/etc/passwd"})}},
                   scopes()),
        rejected("Command plugin:shell|execute: the entry 'open-macos-notification-settings' runs with the "
                 "arguments its scope gives: the page cannot add or change them"));
    EXPECT_EQ(
        calls.call("execute", {{"program", "open-macos-notification-settings"}}, {}),
        rejected("Command plugin:shell|execute: no scope entry is named 'open-macos-notification-settings'"))
        << "a call admitted without a scope runs nothing";
}

// Scopes of the test's own, whose entries run here.
class OwnScopes : public ShellCommands {
protected:
    explicit OwnScopes(zs::plugins::ProgramLimits limits = {}) : ShellCommands(limits) {}

    // Points at the member, so what a test puts into scope before a call is what that call sees.
    std::vector<const GrantScope*> scopes() const { return {&scope}; }
    // Three pairs whose first element is a string make a JSON object in nlohmann::json, not an
    // array of arrays. args is a json value and not a list of strings, so that a malformed entry
    // can be made too.
    static json entry(const std::string& name, const std::string& program, const json& args) {
        return {{"args", args}, {"cmd", program}, {"name", name}};
    }

    zs::testing::TempDir dir;
    GrantScope scope;
};

TEST_F(OwnScopes, AnEntryRunsDirectlyWithItsOwnArgumentsAndItsOutputIsAnswered) {
    // printf repeats its format for each further argument, so each one comes back with a bar after
    // it. A shell in between would have split "a b", expanded $HOME and *, and run id; the answer
    // holds them untouched.
    scope.allow = {entry("say", "printf", json::array({"%s|", "a b", "$HOME;`id`", "*"}))};
    EXPECT_EQ(calls.call("execute", {{"program", "say"}}, scopes()),
              ok({{"code", 0}, {"signal", nullptr}, {"stderr", ""}, {"stdout", "a b|$HOME;`id`|*|"}}));
    EXPECT_EQ(calls.call("execute",
                         {{"program", "say"}, {"args", json::array({"%s|", "a b", "$HOME;`id`", "*"})}},
                         scopes()),
              ok({{"code", 0}, {"signal", nullptr}, {"stderr", ""}, {"stdout", "a b|$HOME;`id`|*|"}}))
        << "the entry's own arguments, given again, are the entry";
}

TEST_F(OwnScopes, TheStatusTheSignalAndBothStreamsAreAnswered) {
    // $$ is the shell's own process id, so the second entry ends by SIGTERM. A program ended by a
    // signal has no exit status: code is then null, and signal is null when it exits by itself.
    scope.allow = {entry("fails", "/bin/sh", json::array({"-c", "echo out; echo err >&2; exit 3"})),
                   entry("killed", "/bin/sh", json::array({"-c", "kill -TERM $$"}))};
    EXPECT_EQ(calls.call("execute", {{"program", "fails"}}, scopes()),
              ok({{"code", 3}, {"signal", nullptr}, {"stderr", "err\n"}, {"stdout", "out\n"}}));
    EXPECT_EQ(calls.call("execute", {{"program", "killed"}}, scopes()),
              ok({{"code", nullptr}, {"signal", SIGTERM}, {"stderr", ""}, {"stdout", ""}}));
}

TEST_F(OwnScopes, AForeignProgramIsNeverStarted) {
    // Named like macOS's opener, it would leave a mark if it ran.
    const std::filesystem::path program = dir / "open";
    // The stream is a temporary, closed at the end of the statement, so the script is complete on
    // disk before it is made executable.
    std::ofstream(program) << "#!/bin/sh\ntouch '" << (dir / "ran").string() << "'\n";
    // Without the execute permission the start would fail anyway, and the missing mark would prove
    // nothing.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    scope.allow = {entry("settings", program.string(), json::array())};
    EXPECT_EQ(calls.call("execute", {{"program", "settings"}}, scopes()),
              rejected("Command plugin:shell|execute: the entry 'settings' runs '" + program.string() +
                       "', a program of macOS, not of this system: nothing was run"));
    EXPECT_FALSE(std::filesystem::exists(dir / "ran"));
}

TEST_F(OwnScopes, TheScopesDenialsAndMalformedEntriesRunNothing) {
    // One sound entry, one whose args are numbers, and one that is a bare string and no object.
    scope.allow = {entry("say", "echo", json::array({"hi"})), entry("odd", "echo", json::array({1, 2})),
                   json("echo")};
    // A denial that gives the name alone is enough, and it outweighs the matching entry in allow.
    scope.deny = {{{"name", "say"}}};
    EXPECT_EQ(calls.call("execute", {{"program", "say"}}, scopes()),
              rejected("Command plugin:shell|execute: the scope denies the entry 'say'"));
    EXPECT_EQ(
        calls.call("execute", {{"program", "odd"}}, scopes()),
        rejected("Command plugin:shell|execute: the scope's entry 'odd' is not one of name, cmd and args"));
    // echo is the cmd of two entries and the text of the malformed third, but what is matched is
    // an entry's name.
    EXPECT_EQ(calls.call("execute", {{"program", "echo"}}, scopes()),
              rejected("Command plugin:shell|execute: no scope entry is named 'echo'"));
}

TEST_F(OwnScopes, AProgramThatCannotBeStartedIsNamed) {
    // A start that fails is answered as a rejection with the system's text, not as a result with a
    // code.
    scope.allow = {entry("missing", "zs-no-such-program", json::array())};
    EXPECT_EQ(
        calls.call("execute", {{"program", "missing"}}, scopes()),
        rejected("Command plugin:shell|execute: cannot run 'zs-no-such-program': No such file or directory "
                 "(os error 2)"));
}

TEST_F(OwnScopes, BadArgumentsAreRejectedBeforeTheScopeIsRead) {
    scope.allow = {entry("say", "echo", json::array({"hi"}))};
    // The last two cases name an entry that exists, so their refusal can come from args alone. 257
    // is one byte past the limit, and the index in args[1] counts from zero.
    for (const auto& [args, why] : std::vector<std::pair<json, std::string>>{
             {json::object(), "argument 'program' is missing"},
             {{{"program", 7}}, "argument 'program' must be a string"},
             {{{"program", std::string(257, 's')}}, "argument 'program' must be at most 256 bytes long"},
             {{{"program", "say"}, {"args", "hi"}}, "argument 'args' must be an array"},
             {{{"program", "say"}, {"args", json::array({"hi", 1})}}, "argument 'args[1]' must be a string"}})
        EXPECT_EQ(calls.call("execute", args, scopes()), rejected("Command plugin:shell|execute: " + why))
            << args;
}

using namespace std::chrono_literals;

constexpr std::string_view kBudgetSpent = "more than 10 programs started in 10 seconds: nothing was started; "
                                          "try again later";

TEST_F(ShellCommands, OpeningIsRefusedPastTheLaunchBudgetUntilTheWindowHasRolledOn) {
    // The loops below count on these two values, so a change to either stops the test here with a
    // clear cause.
    ASSERT_EQ(zs::plugins::launch_rate_max, 10u);
    ASSERT_EQ(zs::plugins::launch_rate_window, 10s);
    const json args = {{"path", "https://example.com/"}};
    // Refused arguments start nothing and cost nothing.
    for (int i = 0; i < 20; ++i)
        ASSERT_NE(calls.call("open", {{"path", "file:///etc/passwd"}}), ok(nullptr));
    // Five launches at 0 s and five at 5 s fill the budget of 10.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(calls.call("open", args), ok(nullptr)) << "launch " << i;
    now += 5s;
    for (int i = 5; i < 10; ++i)
        ASSERT_EQ(calls.call("open", args), ok(nullptr)) << "launch " << i;
    EXPECT_EQ(calls.call("open", args), rejected("Command plugin:shell|open: " + std::string(kBudgetSpent)));
    EXPECT_EQ(opener->opened.size(), 10u) << "the refused call reached no handler";

    // The window rolls: at 10 s the first five have left it, the five of 5 s have not.
    now += 5s - 1ns;
    // One nanosecond before 10 s the launches of 0 s still count; at exactly 10 s they no longer
    // do. Refused calls are not entered in the window, or the five places freed then would already
    // be partly taken.
    EXPECT_NE(calls.call("open", args), ok(nullptr));
    now += 1ns;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(calls.call("open", args), ok(nullptr)) << "launch " << i << " after the window";
    EXPECT_EQ(calls.call("open", args), rejected("Command plugin:shell|open: " + std::string(kBudgetSpent)));
    EXPECT_EQ(opener->opened.size(), 15u);
}

TEST_F(OwnScopes, ExecutingDrawsOnTheSameBudgetAndRunsNothingPastIt) {
    const std::filesystem::path marks = dir / "marks";
    // Each run appends one newline, so the lines in the file count the runs, whatever the answers
    // say.
    scope.allow = {entry("mark", "/bin/sh", json::array({"-c", "echo >> '" + marks.string() + "'"}))};
    // Six opens and four executes make 10 with now standing still, so the next call of either kind
    // is the eleventh.
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(calls.call("open", {{"path", "https://example.com/"}}), ok(nullptr));
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(calls.call("execute", {{"program", "mark"}}, scopes()),
                  ok({{"code", 0}, {"signal", nullptr}, {"stderr", ""}, {"stdout", ""}}));
    EXPECT_EQ(calls.call("execute", {{"program", "mark"}}, scopes()),
              rejected("Command plugin:shell|execute: " + std::string(kBudgetSpent)));
    EXPECT_EQ(calls.call("open", {{"path", "https://example.com/"}}),
              rejected("Command plugin:shell|open: " + std::string(kBudgetSpent)));
    std::ifstream in(marks);
    EXPECT_EQ(std::count(std::istreambuf_iterator<char>(in), {}, '\n'), 4) << "runs of the entry";
    // Everything was started at the same instant, so one step of 10 s empties the whole window.
    now += 10s;
    EXPECT_EQ(calls.call("execute", {{"program", "mark"}}, scopes()),
              ok({{"code", 0}, {"signal", nullptr}, {"stderr", ""}, {"stdout", ""}}));
}

class TightLimits : public OwnScopes {
protected:
    // The deadline runs in real time: now stands still during the call, yet the program is
    // stopped. 200 ms has to be enough for the chatty shell to finish.
    TightLimits() : OwnScopes({.max_output = 4, .deadline = std::chrono::milliseconds(200)}) {}
};

TEST_F(TightLimits, OutputPastTheCapIsDroppedAndAProgramPastTheDeadlineIsStopped) {
    // The cap of 4 bytes holds for stdout and stderr separately, 9 bytes becoming 1234 and 8
    // becoming abcd. Going past it does not stop the program, which ends by itself with code 0.
    scope.allow = {entry("chatty", "/bin/sh", json::array({"-c", "printf 123456789; printf abcdefgh >&2"})),
                   entry("stuck", "sleep", json::array({"600"}))};
    EXPECT_EQ(calls.call("execute", {{"program", "chatty"}}, scopes()),
              ok({{"code", 0}, {"signal", nullptr}, {"stderr", "abcd"}, {"stdout", "1234"}}));
    EXPECT_EQ(calls.call("execute", {{"program", "stuck"}}, scopes()),
              rejected("Command plugin:shell|execute: 'sleep' did not end within 200 ms and was stopped"));
}

} // namespace
