// The path service's page commands as the registry serves them: the answers of each key, the thread each
// runs on, the directories a page may ask for in a given environment, and a readable rejection for every
// argument the page can get wrong, never the page's own text echoed back.

#include "platform/services/path/path_commands.hpp"
#include "support/fake_runtime.hpp"
#include "support/init_plugin.hpp"
#include "support/temp_dir.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using zs::testing::FakeRuntime;

// The path service alone, over a fake runtime whose directories come from `environment`.
class PathCalls {
public:
    // The default environment sets home alone, so a case like "a/./b/../c//" under home can expect
    // "/home/ada/a/c" whatever variables the machine running the test has.
    explicit PathCalls(zs::PathEnvironment environment = {.home = "/home/ada"})
        : m_runtime(FakeRuntime::create(std::move(environment))) {
        // The service is a local that is gone when the constructor returns, while m_commands goes
        // on serving calls. The registered commands therefore have to work without this object.
        zs::PathCommands service;
        // Registers the path commands in m_commands. The error text is read only when the check
        // fails, as gtest evaluates the streamed message just then. A constructor cannot use
        // ASSERT, so a failed init is recorded and construction carries on.
        auto initialised = zs::testing::init_plugin(service, m_runtime->handle(), nullptr, &m_commands);
        EXPECT_TRUE(initialised) << initialised.error().message();
        // Comes after registration and before any test lists keys or dispatches, so the tests see
        // the registry in its closed state.
        m_commands.close();
    }

    const zs::CommandRegistry& commands() const { return m_commands; }

    // What the page's promise settles with: "ok <json>" or "error <json>".
    std::string call(const std::string& command, const json& args) {
        // Collects each settlement instead of keeping the last one, so a command that answers
        // twice shows up as a size of 2 in the check below.
        std::vector<std::string> answers;
        zs::InvokeRequest request;
        request.command = "plugin:path|" + command;
        request.args = args;
        // The callback holds a reference to the local `answers`, so the command has to settle
        // before call() returns; run_tasks() below is what gives queued work that chance.
        zs::Resolver resolver([&](zs::InvokeResponse response) {
            answers.push_back((response.ok ? "ok " : "error ") + response.json);
        });
        EXPECT_TRUE(m_commands.dispatch(m_runtime->handle(), request, resolver)) << command;
        // A command on the pool thread, such as resolve_directory, may have its work queued. The
        // queue is run here, before the answers are counted, or such a call would look as if it
        // never settled.
        m_runtime->run_tasks();
        EXPECT_EQ(answers.size(), 1u) << command << " " << args.dump();
        // EXPECT does not stop the function, and front() on an empty vector is undefined. The
        // empty string returned instead starts with neither "ok " nor "error ", so the caller's
        // comparison fails as well.
        return answers.empty() ? "" : answers.front();
    }

private:
    // Declared before the registry, so it is built first, ready for the constructor's body, and
    // destroyed last, after the commands that were set up with its handle.
    std::shared_ptr<FakeRuntime> m_runtime;
    zs::CommandRegistry m_commands;
};

// Builds the expected text with the same dump() form that call() passes on, so strings keep their
// JSON quotes: ok("/a") is the text ok "/a", and ok(true) is ok true.
std::string ok(const json& value) {
    return "ok " + value.dump();
}
// Puts the command's full key before the reason and dumps the whole message as one JSON string. A
// case thus pins the exact wording, and any extra text, such as an echoed argument, would make it
// fail.
std::string rejected(const std::string& command, const std::string& why) {
    return "error " + json("Command plugin:path|" + command + ": " + why).dump();
}

TEST(PathServiceCommands, ServesItsEightKeysEachOnItsThread) {
    PathCalls service;
    // Compares the whole list, order included, and the expected names are in alphabetical order. A
    // new command has to be added at its sorted place or this fails.
    EXPECT_EQ(
        service.commands().keys(),
        (std::vector<std::string>{"plugin:path|basename", "plugin:path|dirname", "plugin:path|extname",
                                  "plugin:path|is_absolute", "plugin:path|join", "plugin:path|normalize",
                                  "plugin:path|resolve", "plugin:path|resolve_directory"}));
    // Asks the registry for its own keys, so a key added later is checked too and is expected on
    // the main thread unless the condition here is extended.
    for (const std::string& key : service.commands().keys())
        EXPECT_EQ(service.commands().thread(key),
                  key == "plugin:path|resolve_directory" ? zs::CommandThread::Pool : zs::CommandThread::Main)
            << key;
}

// The arguments and answers are made in the test: some are a megabyte or a thousand parts.
struct CallCase {
    // Becomes part of the gtest name through the generator at the end of the suite, so it must be
    // unique among the cases and hold only letters and digits (gtest also refuses other
    // punctuation).
    const char* name;
    const char* command;
    // A plain function pointer, which a lambda converts to only if it captures nothing. The value
    // is made when the case runs, so registering the cases does not build the megabyte inputs.
    json (*args)();
    std::string (*answer)(); // the settled outcome
};

// gtest finds this by argument-dependent lookup. Without it a failing case would be printed as the
// raw bytes of its pointers.
void PrintTo(const CallCase& c, std::ostream* out) {
    *out << c.name;
}

class PathCommandCalls : public ::testing::TestWithParam<CallCase> {};

TEST_P(PathCommandCalls, SettleAsTheContractSays) {
    const CallCase& c = GetParam();
    // Each case gets its own runtime and registry with the default environment, so no case sees
    // what another did, and the resolve_directory cases can count on "/home/ada".
    PathCalls service;
    EXPECT_EQ(service.call(c.command, c.args()), c.answer());
}

// Takes the limit from the header, while the expected messages spell out 65536. Changing the
// constant therefore means changing those messages too.
std::string max_path() {
    return std::string(zs::max_page_path_bytes, 'a');
}
std::string over_max_path() {
    return std::string(zs::max_page_path_bytes + 1, 'a');
}
// One slash and 1048576 letters, 1048577 bytes in all. It is absolute as well as too long, which
// matters where both could be refused.
std::string megabyte_path() {
    return "/" + std::string(1024 * 1024, 'x');
}

std::vector<std::string> parts(std::size_t count, const std::string& part) {
    return std::vector<std::string>(count, part);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PathCommandCalls,
    ::testing::Values(
        // Each key answers with its function's value.
        CallCase{"Normalize", "normalize",
                 []() -> json {
                     // The double slash at the front becomes one, "." goes, "b/.." cancels out and
                     // the trailing slash is dropped, which leaves "/a/c".
                     return {{"path", "//a/./b/../c/"}};
                 },
                 []() -> std::string { return ok("/a/c"); }},
        CallCase{"Join", "join",
                 []() -> json {
                     // "b/" already ends with a slash, so none is added before "c".
                     return {{"paths", {"a", "b/", "c"}}};
                 },
                 []() -> std::string { return ok("a/b/c"); }},
        CallCase{"Resolve", "resolve",
                 []() -> json {
                     // Resolution starts from the root: "/a/../../b" goes up past "a", the second
                     // ".." has nowhere higher to go, and "/b" is left.
                     return {{"paths", {"a", "../../b"}}};
                 },
                 []() -> std::string { return ok("/b"); }},
        CallCase{"Dirname", "dirname",
                 []() -> json {
                     // The trailing slash is ignored, so the last name is "b" and its directory
                     // "/a". Taken literally, the text before the last slash would be "/a/b".
                     return {{"path", "/a/b/"}};
                 },
                 []() -> std::string { return ok("/a"); }},
        CallCase{"Extname", "extname",
                 []() -> json {
                     return {{"path", "a.tar.gz"}};
                 },
                 []() -> std::string { return ok(".gz"); }},
        CallCase{"Basename", "basename",
                 []() -> json {
                     return {{"path", "/a/b.txt"}};
                 },
                 []() -> std::string { return ok("b.txt"); }},
        CallCase{"BasenameWithExt", "basename",
                 []() -> json {
                     return {{"path", "/a/b.txt"}, {"ext", ".txt"}};
                 },
                 []() -> std::string { return ok("b"); }},
        CallCase{"BasenameNullExtIsNone", "basename",
                 []() -> json {
                     // For the optional `ext`, null means the same as leaving it out. The required
                     // `path` is stricter: PathNull below expects null to be refused.
                     return {{"path", "/a/b.txt"}, {"ext", nullptr}};
                 },
                 []() -> std::string { return ok("b.txt"); }},
        CallCase{"IsAbsolute", "is_absolute",
                 []() -> json {
                     return {{"path", "/a"}};
                 },
                 []() -> std::string { return ok(true); }},
        CallCase{"IsNotAbsolute", "is_absolute",
                 []() -> json {
                     return {{"path", "a"}};
                 },
                 []() -> std::string { return ok(false); }},
        CallCase{"UnknownMembersAreIgnored", "dirname",
                 []() -> json {
                     // A number for `paths` would be refused by join, but dirname does not look at
                     // that member, so the call still succeeds.
                     return {{"path", "a/b"}, {"paths", 3}};
                 },
                 []() -> std::string { return ok("a"); }},
        CallCase{"NonAsciiNamesPassThrough", "basename",
                 []() -> json {
                     return {{"path", "/tmp/\u00e9t\u00e9.txt"}};
                 },
                 []() -> std::string { return ok("\u00e9t\u00e9.txt"); }},
        // Bounds: exactly at them passes.
        CallCase{"PathOfTheLongestLength", "normalize",
                 []() -> json {
                     // A single name of 65536 bytes with no slash or dot in it, so normalizing
                     // gives it back unchanged and the length is the one thing tested.
                     return {{"path", max_path()}};
                 },
                 []() -> std::string { return ok(max_path()); }},
        CallCase{"TheMostParts", "join",
                 []() -> json {
                     // Empty parts add no bytes and no slashes when nothing stands before them, so
                     // 1000 of them join to "" and reach the count limit without coming near the
                     // byte limit.
                     return {{"paths", parts(1000, "")}};
                 },
                 []() -> std::string { return ok(""); }},
        CallCase{"TheMostBytesInAll", "resolve",
                 []() -> json {
                     // 32768 + 32768 is exactly 65536 bytes.
                     return {{"paths", {std::string(32768, 'a'), std::string(32768, 'b')}}};
                 },
                 []() -> std::string {
                     // The answer is 65538 bytes long, for the leading slash and the separator are
                     // added to the parts. The limit applies to what the page sends, not to the
                     // result.
                     return ok("/" + std::string(32768, 'a') + "/" + std::string(32768, 'b'));
                 }},
        // Rejections, before the command runs, naming the argument and never echoing it.
        CallCase{"ArgumentsNotAnObject", "normalize", []() -> json { return json::array({"a"}); },
                 []() -> std::string { return rejected("normalize", "arguments must be an object"); }},
        CallCase{"PathMissing", "dirname", []() -> json { return json::object(); },
                 []() -> std::string { return rejected("dirname", "argument 'path' is missing"); }},
        CallCase{"PathNull", "extname",
                 []() -> json {
                     return {{"path", nullptr}};
                 },
                 []() -> std::string { return rejected("extname", "argument 'path' must be a string"); }},
        CallCase{"PathNotAString", "is_absolute",
                 []() -> json {
                     // A number is refused, not turned into the text "7".
                     return {{"path", 7}};
                 },
                 []() -> std::string { return rejected("is_absolute", "argument 'path' must be a string"); }},
        CallCase{"PathAnArray", "basename",
                 []() -> json {
                     // The inner braces make a JSON array, so `path` is ["a"]. An array of one
                     // string is not unwrapped.
                     return {{"path", {"a"}}};
                 },
                 []() -> std::string { return rejected("basename", "argument 'path' must be a string"); }},
        CallCase{"PathOneByteTooLong", "normalize",
                 []() -> json {
                     return {{"path", over_max_path()}};
                 },
                 []() -> std::string {
                     return rejected("normalize", "argument 'path' must be at most 65536 bytes long");
                 }},
        CallCase{"PathOfAMegabyte", "dirname",
                 []() -> json {
                     // The expected message stays short and carries none of the megabyte, so this
                     // also shows that a long input is not repeated.
                     return {{"path", megabyte_path()}};
                 },
                 []() -> std::string {
                     return rejected("dirname", "argument 'path' must be at most 65536 bytes long");
                 }},
        CallCase{"PathWithNul", "basename",
                 []() -> json {
                     // The length is given because a string built from the bare literal would stop
                     // at the NUL and hold just "a", and the case would then test nothing.
                     return {{"path", std::string("a\0b", 3)}};
                 },
                 []() -> std::string {
                     return rejected("basename", "argument 'path' must not contain a NUL character");
                 }},
        CallCase{"ExtNotAString", "basename",
                 []() -> json {
                     // Null stands for no suffix, but false does not: any other type is an error.
                     return {{"path", "a"}, {"ext", false}};
                 },
                 []() -> std::string { return rejected("basename", "argument 'ext' must be a string"); }},
        CallCase{"ExtTooLong", "basename",
                 []() -> json {
                     // `path` is valid here, so the message must name `ext` as the argument at
                     // fault.
                     return {{"path", "a"}, {"ext", over_max_path()}};
                 },
                 []() -> std::string {
                     return rejected("basename", "argument 'ext' must be at most 65536 bytes long");
                 }},
        CallCase{"PathsMissing", "join",
                 []() -> json {
                     // A member called `path` does not stand in for `paths`.
                     return {{"path", "a"}};
                 },
                 []() -> std::string { return rejected("join", "argument 'paths' is missing"); }},
        CallCase{"PathsNotAnArray", "resolve",
                 []() -> json {
                     // A bare string is neither split at its slashes nor taken as a list of one
                     // part.
                     return {{"paths", "a/b"}};
                 },
                 []() -> std::string { return rejected("resolve", "argument 'paths' must be an array"); }},
        CallCase{"PartNotAString", "join",
                 []() -> json {
                     // Parts are counted from zero in the message, so the number after "a" is
                     // paths[1].
                     return {{"paths", {"a", 1}}};
                 },
                 []() -> std::string { return rejected("join", "argument 'paths[1]' must be a string"); }},
        CallCase{"PartWithNul", "resolve",
                 []() -> json {
                     return {{"paths", {"a", "b", std::string("\0", 1)}}};
                 },
                 []() -> std::string {
                     return rejected("resolve", "argument 'paths[2]' must not contain a NUL character");
                 }},
        CallCase{"PartTooLong", "join",
                 []() -> json {
                     // This part breaks the limit for one part and the limit for the sum. The
                     // answer names the part, so that check has to win over the total.
                     return {{"paths", {"a", megabyte_path()}}};
                 },
                 []() -> std::string {
                     return rejected("join", "argument 'paths[1]' must be at most 65536 bytes long");
                 }},
        CallCase{"TooManyParts", "join",
                 []() -> json {
                     // All 1001 parts are empty, so the bytes add up to zero and the count alone
                     // can be the reason.
                     return {{"paths", parts(1001, "")}};
                 },
                 []() -> std::string {
                     return rejected("join", "argument 'paths' must hold at most 1000 parts");
                 }},
        CallCase{"TooManyBytesInAll", "resolve",
                 []() -> json {
                     // Each part is well within 65536 bytes by itself, but 32768 + 32769 is 65537,
                     // so only the sum is over.
                     return {{"paths", {std::string(32768, 'a'), std::string(32769, 'b')}}};
                 },
                 []() -> std::string {
                     return rejected("resolve", "argument 'paths' must hold at most 65536 bytes in all");
                 }},
        CallCase{
            "DirectoryMissing", "resolve_directory", []() -> json { return json::object(); },
            []() -> std::string { return rejected("resolve_directory", "argument 'directory' is missing"); }},
        CallCase{"DirectoryANumber", "resolve_directory",
                 []() -> json {
                     return {{"directory", 14}};
                 },
                 []() -> std::string {
                     return rejected("resolve_directory", "argument 'directory' must be a string");
                 }},
        CallCase{"DirectoryUnknown", "resolve_directory",
                 []() -> json {
                     // Names are matched exactly, capitals included: "home" is accepted and "Home"
                     // is not.
                     return {{"directory", "Home"}};
                 },
                 []() -> std::string {
                     // The order of the names is part of the expected text. Adding a directory
                     // means changing this list, its copy in the next case, and the table of
                     // expected directories further down.
                     return rejected(
                         "resolve_directory",
                         "argument 'directory' must be one of 'app_data', 'app_local_data', 'app_config', "
                         "'app_cache', 'app_log', 'home', 'data', 'local_data', 'config', 'cache', 'font', "
                         "'desktop', 'document', 'download', 'picture', 'audio', 'video', 'public', "
                         "'template', 'temp', 'runtime'");
                 }},
        CallCase{"DirectoryOfAMegabyte", "resolve_directory",
                 []() -> json {
                     // An overlong name gets the same answer as any unknown one, not the message
                     // about length that `path` and `ext` give.
                     return {{"directory", megabyte_path()}};
                 },
                 []() -> std::string {
                     return rejected(
                         "resolve_directory",
                         "argument 'directory' must be one of 'app_data', 'app_local_data', 'app_config', "
                         "'app_cache', 'app_log', 'home', 'data', 'local_data', 'config', 'cache', 'font', "
                         "'desktop', 'document', 'download', 'picture', 'audio', 'video', 'public', "
                         "'template', 'temp', 'runtime'");
                 }},
        CallCase{"InnerPathNotAString", "resolve_directory",
                 []() -> json {
                     return {{"directory", "home"}, {"path", 1}};
                 },
                 []() -> std::string {
                     return rejected("resolve_directory", "argument 'path' must be a string");
                 }},
        CallCase{"InnerPathAbsolute", "resolve_directory",
                 []() -> json {
                     // An absolute inner path is refused here, whereas join would let it replace
                     // what comes before it and so leave the directory.
                     return {{"directory", "home"}, {"path", "/etc"}};
                 },
                 []() -> std::string {
                     return rejected("resolve_directory", "argument 'path' must be relative");
                 }},
        CallCase{"InnerPathUp", "resolve_directory",
                 []() -> json {
                     return {{"directory", "app_data"}, {"path", ".."}};
                 },
                 []() -> std::string {
                     return rejected("resolve_directory",
                                     "argument 'path' must not lead out of the directory");
                 }},
        CallCase{"InnerPathUpAfterDown", "resolve_directory",
                 []() -> json {
                     // Counting levels: "a" goes down to 1, the first ".." back to 0, the second
                     // to -1, which is outside. The "b" that follows does not make up for it.
                     return {{"directory", "app_data"}, {"path", "a/../../b"}};
                 },
                 []() -> std::string {
                     return rejected("resolve_directory",
                                     "argument 'path' must not lead out of the directory");
                 }},
        CallCase{"InnerPathTooLong", "resolve_directory",
                 []() -> json {
                     // The megabyte path also starts with a slash, and the expected answer is the
                     // one about length, so length is checked before the path is required to be
                     // relative.
                     return {{"directory", "app_data"}, {"path", megabyte_path()}};
                 },
                 []() -> std::string {
                     return rejected("resolve_directory", "argument 'path' must be at most 65536 bytes long");
                 }},
        CallCase{"InnerPathWithNul", "resolve_directory",
                 []() -> json {
                     return {{"directory", "home"}, {"path", std::string("a\0", 2)}};
                 },
                 []() -> std::string {
                     return rejected("resolve_directory", "argument 'path' must not contain a NUL character");
                 }},
        // Inside the directory, normalized; "" and "." are the directory itself.
        CallCase{"InnerPath", "resolve_directory",
                 []() -> json {
                     // "b/.." cancels out without going above the directory, so this ".." is
                     // allowed, and "a/c" is what gets appended to the home directory.
                     return {{"directory", "home"}, {"path", "a/./b/../c//"}};
                 },
                 []() -> std::string { return ok("/home/ada/a/c"); }},
        CallCase{"InnerPathDotDotName", "resolve_directory",
                 []() -> json {
                     // "..a" is an ordinary name that happens to start with two dots. A check for
                     // ".." has to compare whole path segments, or it would refuse this.
                     return {{"directory", "home"}, {"path", "..a/b"}};
                 },
                 []() -> std::string { return ok("/home/ada/..a/b"); }},
        CallCase{"InnerPathEmpty", "resolve_directory",
                 []() -> json {
                     // The answer has no slash at its end, which a plain join of the directory and
                     // "" would leave there.
                     return {{"directory", "home"}, {"path", ""}};
                 },
                 []() -> std::string { return ok("/home/ada"); }},
        CallCase{"InnerPathDot", "resolve_directory",
                 []() -> json {
                     return {{"directory", "home"}, {"path", "./"}};
                 },
                 []() -> std::string { return ok("/home/ada"); }}),
    [](const ::testing::TestParamInfo<CallCase>& c) { return std::string(c.param.name); });

// Every directory a page may name, in one environment with its variables set and one with home alone.
TEST(PathServiceCommands, ResolvesEveryDirectoryOfAnEnvironment) {
    zs::testing::TempDir config; // holds user-dirs.dirs, as the desktop writes it
    // One line for each way an entry can turn out: $HOME followed by a name, an absolute path with
    // a trailing slash to drop, $HOME itself, and a relative value that is not used, so that video
    // falls back to "Videos" under home. Directories without a line, such as document, get their
    // defaults too.
    zs::testing::write_text(config / "user-dirs.dirs", "# written by the desktop\n"
                                                       "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                                                       "XDG_DOWNLOAD_DIR=\"/srv/downloads/\"\n"
                                                       "XDG_MUSIC_DIR=\"$HOME\"\n"
                                                       "XDG_VIDEOS_DIR=relative\n");
    // passwd_home differs from home and appears in none of the answers, which shows that home
    // comes first. The cache and tmpdir values end with a slash that the answers must not keep.
    const zs::PathEnvironment variables{.home = "/home/ada",
                                        .xdg_data_home = "/xdg/data",
                                        .xdg_cache_home = "/xdg/cache/",
                                        .xdg_state_home = "/xdg/state",
                                        .xdg_config_home = config.path().string(),
                                        .passwd_home = "/var/lib/ada",
                                        .tmpdir = "/var/tmp/",
                                        .xdg_runtime_dir = "/run/user/1000"};
    const std::string c = config.path().string();
    // An empty home_alone marks a directory that cannot be resolved in that environment; the loop
    // below then expects an error instead of a path.
    struct Expected {
        const char* directory;
        std::string with_variables;
        std::string home_alone;
    };
    // app_data, app_local_data and app_config share one directory in both columns, while app_cache
    // and app_log have their own. The runtime directory is the one row with no fallback.
    const Expected expected[] = {
        {"app_data", "/xdg/data/com.zelksolen.desktop", "/home/ada/.local/share/com.zelksolen.desktop"},
        {"app_local_data", "/xdg/data/com.zelksolen.desktop", "/home/ada/.local/share/com.zelksolen.desktop"},
        {"app_config", "/xdg/data/com.zelksolen.desktop", "/home/ada/.local/share/com.zelksolen.desktop"},
        {"app_cache", "/xdg/cache/com.zelksolen.desktop", "/home/ada/.cache/com.zelksolen.desktop"},
        {"app_log", "/xdg/state/com.zelksolen.desktop", "/home/ada/.local/state/com.zelksolen.desktop"},
        {"home", "/home/ada", "/home/ada"},
        {"data", "/xdg/data", "/home/ada/.local/share"},
        {"local_data", "/xdg/data", "/home/ada/.local/share"},
        {"config", c, "/home/ada/.config"},
        {"cache", "/xdg/cache", "/home/ada/.cache"},
        {"font", "/xdg/data/fonts", "/home/ada/.local/share/fonts"},
        {"desktop", "/home/ada/Schreibtisch", "/home/ada/Desktop"},
        {"document", "/home/ada/Documents", "/home/ada/Documents"},
        {"download", "/srv/downloads", "/home/ada/Downloads"},
        {"picture", "/home/ada/Pictures", "/home/ada/Pictures"},
        {"audio", "/home/ada", "/home/ada/Music"},
        {"video", "/home/ada/Videos", "/home/ada/Videos"},
        {"public", "/home/ada/Public", "/home/ada/Public"},
        {"template", "/home/ada/Templates", "/home/ada/Templates"},
        {"temp", "/var/tmp", "/tmp"},
        {"runtime", "/run/user/1000", ""},
    };
    // Both services are built once and answer the whole table, so the rows also show that one call
    // does not disturb the next.
    PathCalls with_variables(variables);
    PathCalls home_alone({.home = "/home/ada"});
    for (const Expected& e : expected) {
        EXPECT_EQ(with_variables.call("resolve_directory", {{"directory", e.directory}}),
                  ok(e.with_variables))
            << e.directory;
        // The runtime row expects the reason after "unknown path", naming the variable to set; the
        // other rows expect a path built from home or, for temp, "/tmp".
        EXPECT_EQ(home_alone.call("resolve_directory", {{"directory", e.directory}}),
                  e.home_alone.empty()
                      ? "error " + json("Command plugin:path|resolve_directory: unknown path: "
                                        "XDG_RUNTIME_DIR is not set to an absolute path")
                                       .dump()
                      : ok(e.home_alone))
            << e.directory;
    }
}

TEST(PathServiceCommands, ADirectoryThatCannotBeFoundIsAnErrorOfItsOwnCall) {
    // No home anywhere: what needs one fails; what does not still answers.
    PathCalls homeless({.home = "", .xdg_data_home = "/xdg/data", .passwd_home = std::nullopt});
    // Written as the finished JSON string, with its quotes. Unlike the error for the runtime
    // directory, it ends at "unknown path" with no further reason.
    const std::string unknown = "error \"Command plugin:path|resolve_directory: unknown path\"";
    EXPECT_EQ(homeless.call("resolve_directory", {{"directory", "home"}}), unknown);
    // Only the data variable is set, so the cache directory would have to be derived from home and
    // fails with it.
    EXPECT_EQ(homeless.call("resolve_directory", {{"directory", "app_cache"}}), unknown);
    EXPECT_EQ(homeless.call("resolve_directory", {{"directory", "desktop"}}), unknown);
    // xdg_data_home is enough by itself: the application's directory is appended to it and home is
    // not needed.
    EXPECT_EQ(homeless.call("resolve_directory", {{"directory", "app_data"}}),
              ok("/xdg/data/com.zelksolen.desktop"));
    EXPECT_EQ(homeless.call("resolve_directory", {{"directory", "temp"}, {"path", "x"}}), ok("/tmp/x"));

    // A user-dirs file that cannot be read fails the named directories only, and says why.
    zs::testing::TempDir config;
    // A directory under the file's name makes reading fail with "Is a directory" for any user.
    // Taking away read permission would not stop a test run as root.
    std::filesystem::create_directory(config / "user-dirs.dirs");
    PathCalls unreadable({.home = "/home/ada", .xdg_config_home = config.path().string()});
    // A file that exists but cannot be read is reported, not treated as absent: the answer is not
    // the default "/home/ada/Pictures".
    EXPECT_EQ(unreadable.call("resolve_directory", {{"directory", "picture"}}),
              "error " + json("Command plugin:path|resolve_directory: cannot read " +
                              (config / "user-dirs.dirs").string() + ": Is a directory (os error 21)")
                             .dump());
    // Home does not depend on user-dirs.dirs, so the same service still answers it.
    EXPECT_EQ(unreadable.call("resolve_directory", {{"directory", "home"}}), ok("/home/ada"));
}

} // namespace
