// The key-value store plugin through its registered commands, as the page calls them: arguments decoded
// from JSON text as the bridge decodes them, answers as the page gets them, files on the real file system
// in a home of the test's own, tasks run by the fake runtime.

#include "app/cache/auto_clear.hpp"
#include "app/cache/cache_settings.hpp"
#include "app/cache/store_data.hpp"
#include "platform/runtime/command_registry.hpp"
#include "plugins/store/store_limits.hpp"
#include "plugins/store/store_plugin.hpp"
#include "support/fake_runtime.hpp"
#include "support/init_plugin.hpp"
#include "support/temp_dir.hpp"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using zs::testing::FakeRuntime;
using zs::testing::read_text;
using zs::testing::write_text;

// 8 MiB, the 8388608 bytes that the expected messages spell out.
constexpr std::size_t max_store_bytes = zs::plugins::store::max_store_bytes;

// An error reaches the page as a JSON string, so the message is quoted and escaped here too. A
// bare comparison would miss the quotes.
std::string error_answer(const std::string& message) {
    return "error " + json(message).dump();
}

class StorePluginTest : public ::testing::Test {
protected:
    // Builds a home for each test and starts the plugin in it. The data directory is only named,
    // not created: tests that plant files make it themselves, and others check that it stays
    // absent.
    void SetUp() override {
        zs::PathEnvironment environment;
        environment.home = home.path().string();
        runtime = FakeRuntime::create(environment);
        data_dir = home / ".local/share/com.zelksolen.desktop";
        restart();
    }
    // Runs before the members are destroyed, so work still waiting is dropped while the plugin and
    // the registry it may refer to exist.
    void TearDown() override { runtime->drop_pending(); }

    // A new plugin with a registry of its own, as after the program starts again.
    void restart() {
        // The old plugin is replaced without its exit work being run, so a test that expects
        // unsaved changes to survive must call on_exit first.
        plugin = std::make_unique<zs::plugins::StorePlugin>();
        commands = std::make_unique<zs::CommandRegistry>();
        auto initialised = zs::testing::init_plugin(*plugin, runtime->handle(), nullptr, commands.get());
        ASSERT_TRUE(initialised) << initialised.error().message();
        commands->close();
    }

    // What the page's call settles with: "ok <json>" or "error <json>". `arguments` is the call's JSON text,
    // decoded as the bridge decodes it.
    std::string call(const std::string& command, const std::string& arguments) {
        auto decoded = zs::decode_arguments("plugin:store|" + command, arguments);
        // The prefix matches neither "ok " nor "error ", so a call that fails to decode cannot be
        // mistaken for an answer of the command.
        if (!decoded)
            return "undecodable: " + decoded.error().message();
        return invoke(command, std::move(*decoded));
    }
    // The same with arguments already decoded, for values too large to send through text quickly.
    std::string invoke(const std::string& command, json arguments) {
        zs::InvokeRequest request;
        request.command = "plugin:store|" + command;
        request.args = std::move(arguments);
        // A list and not a single value, so that a command answering twice, or not at all, is
        // caught by the size check below.
        std::vector<std::string> answers;
        zs::Resolver resolver([&](zs::InvokeResponse response) {
            answers.push_back((response.ok ? "ok " : "error ") + response.json);
        });
        EXPECT_EQ(commands->thread(request.command), zs::CommandThread::Pool) << request.command;
        if (!commands->dispatch(runtime->handle(), request, resolver))
            return "not registered";
        // Tasks run first and posted work second, so what a task posts is also done before the
        // answers are counted. The resolver refers to the local list, so the answer has to come
        // before this returns.
        runtime->run_tasks();
        runtime->run_posted();
        EXPECT_EQ(answers.size(), 1u) << request.command;
        return answers.empty() ? "no answer" : answers.front();
    }

    // The id of a loaded store; 0 (no id) when loading failed.
    std::uint32_t load(const std::string& name, const json& options = nullptr) {
        json arguments = {{"path", name}};
        // Null leaves the argument out altogether, as in a page's call without options.
        if (!options.is_null())
            arguments["options"] = options;
        const std::string answer = invoke("load", arguments);
        EXPECT_TRUE(answer.starts_with("ok ")) << answer;
        // Skips the three characters of "ok " and reads the rest as the id: "ok 7" gives 7. On
        // failure the 0 lets the test go on, and later calls with it fail readably.
        return answer.starts_with("ok ") ? json::parse(answer.substr(3)).get<std::uint32_t>() : 0;
    }
    std::string set(std::uint32_t rid, const std::string& key, const json& value) {
        return invoke("set", json{{"rid", rid}, {"key", key}, {"value", value}});
    }
    std::string get(std::uint32_t rid, const std::string& key) {
        return invoke("get", json{{"rid", rid}, {"key", key}});
    }
    std::string on(const std::string& command, std::uint32_t rid) {
        return invoke(command, json{{"rid", rid}});
    }

    // Declared first and so destroyed last: the directory is removed only after the plugin, the
    // registry and the runtime are gone.
    zs::testing::TempDir home;
    std::shared_ptr<FakeRuntime> runtime;
    fs::path data_dir;
    std::unique_ptr<zs::plugins::StorePlugin> plugin;
    std::unique_ptr<zs::CommandRegistry> commands;
};

TEST_F(StorePluginTest, ServesTheFourteenCommandsOnTheTaskPool) {
    // In alphabetical order, as the registry lists its keys. The whole list is compared, so an
    // added command fails the test just as a missing one does.
    const std::vector<std::string> expected{
        "plugin:store|clear",     "plugin:store|delete", "plugin:store|entries", "plugin:store|get",
        "plugin:store|get_store", "plugin:store|has",    "plugin:store|keys",    "plugin:store|length",
        "plugin:store|load",      "plugin:store|reload", "plugin:store|reset",   "plugin:store|save",
        "plugin:store|set",       "plugin:store|values"};
    EXPECT_EQ(commands->keys(), expected);
    for (const std::string& key : expected)
        EXPECT_EQ(commands->thread(key), zs::CommandThread::Pool) << key;
}

TEST_F(StorePluginTest, SavesIntoTheDataDirectoryAndAStartedAgainProgramReadsItBack) {
    const std::uint32_t rid = load("settings.json");
    EXPECT_EQ(set(rid, "theme", "dark"), "ok null");
    EXPECT_EQ(set(rid, "count", 3), "ok null");
    EXPECT_EQ(set(rid, "nested", json{{"list", {1, "two", nullptr}}}), "ok null");
    // The three changes live in memory only, since this store was loaded without an automatic
    // save.
    EXPECT_FALSE(fs::exists(data_dir / "settings.json")) << "nothing is written before a save";
    EXPECT_EQ(on("save", rid), "ok null");
    // The keys come out sorted and without spaces, although they were set as theme, count, nested.
    EXPECT_EQ(read_text(data_dir / "settings.json"),
              R"({"count":3,"nested":{"list":[1,"two",null]},"theme":"dark"})");
    // Read and write for the owner alone, mode 0600, so other users cannot read what the page
    // stores.
    EXPECT_EQ(fs::status(data_dir / "settings.json").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    restart();
    // get_store only looks among the loaded stores. It answers null even though the file exists,
    // and does not load it.
    EXPECT_EQ(call("get_store", R"({"path": "settings.json"})"), "ok null")
        << "nothing is loaded after a start";
    const std::uint32_t again = load("settings.json");
    EXPECT_EQ(get(again, "theme"), R"(ok "dark")");
    EXPECT_EQ(on("entries", again),
              R"(ok [["count",3],["nested",{"list":[1,"two",null]}],["theme","dark"]])");
}

// Each step's answer, in order, on a store loaded with defaults and a file of its own.
TEST_F(StorePluginTest, AnswersEachCommandAsDocumented) {
    fs::create_directories(data_dir);
    write_text(data_dir / "prefs.json", R"({"b": 2, "a": 1})");
    // The file exists, so its keys are used alone: "d" from the defaults is missing from the keys
    // until the reset further down.
    const std::uint32_t rid = load("prefs.json", json{{"defaults", {{"d", "default"}}}});
    const std::string id = std::to_string(rid);
    // The steps share one store, so their order matters. Nothing is saved before "reload", so the
    // deleted "a" comes back and "n" disappears. "clear" then leaves 0 entries, while "reset"
    // brings back the defaults. A key set to null and a missing key both answer null to "get";
    // only "has" tells them apart.
    const struct {
        const char* command;
        std::string arguments;
        std::string answer;
    } steps[] = {
        {"load", R"({"path": "prefs.json"})", "ok " + id},
        {"get_store", R"({"path": "prefs.json"})", "ok " + id},
        {"get_store", R"({"path": "other.json"})", "ok null"},
        {"keys", R"({"rid": )" + id + "}", R"(ok ["a","b"])"},
        {"values", R"({"rid": )" + id + "}", "ok [1,2]"},
        {"length", R"({"rid": )" + id + "}", "ok 2"},
        {"get", R"({"rid": )" + id + R"(, "key": "missing"})", "ok null"},
        {"has", R"({"rid": )" + id + R"(, "key": "missing"})", "ok false"},
        {"set", R"({"rid": )" + id + R"(, "key": "n", "value": null})", "ok null"},
        {"has", R"({"rid": )" + id + R"(, "key": "n"})", "ok true"},
        {"get", R"({"rid": )" + id + R"(, "key": "n"})", "ok null"},
        {"delete", R"({"rid": )" + id + R"(, "key": "a"})", "ok true"},
        {"delete", R"({"rid": )" + id + R"(, "key": "a"})", "ok false"},
        {"entries", R"({"rid": )" + id + "}", R"(ok [["b",2],["n",null]])"},
        {"reload", R"({"rid": )" + id + "}", "ok null"},
        {"entries", R"({"rid": )" + id + "}", R"(ok [["a",1],["b",2]])"},
        {"clear", R"({"rid": )" + id + "}", "ok null"},
        {"length", R"({"rid": )" + id + "}", "ok 0"},
        {"reset", R"({"rid": )" + id + "}", "ok null"},
        {"entries", R"({"rid": )" + id + "}", R"(ok [["d","default"]])"},
        {"get", R"({"rid": 99, "key": "a"})",
         error_answer("Command plugin:store|get: no loaded store has the id 99")},
        {"save", R"({"rid": 99})", error_answer("Command plugin:store|save: no loaded store has the id 99")},
        {"set", R"({"rid": )" + id + R"(, "key": "x"})",
         error_answer("Command plugin:store|set: argument 'value' is missing")},
        {"load", R"({"path": "x.json", "options": {"defaults": [1]}})",
         error_answer("Command plugin:store|load: argument 'options.defaults' must be an object")},
        {"load", R"({"path": "x.json", "options": {"auto_save": -1}})",
         error_answer(
             "Command plugin:store|load: argument 'options.auto_save' must be a boolean or an integer "
             "from 0 to 60000")},
    };
    int number = 0;
    for (const auto& step : steps)
        EXPECT_EQ(call(step.command, step.arguments), step.answer)
            << "step " << ++number << ": " << step.command << " " << step.arguments;
}

struct NameCase {
    const char* name;
    // A std::string and not a C string, because one case has a zero byte in the middle of the
    // name.
    std::string path;
    // The message's ending, after "argument 'path' ", the same for both commands.
    const char* problem;
};

// Lets the test framework print the short name instead of the whole case, whose path can be ten
// kilobytes long or hold control characters.
void PrintTo(const NameCase& c, std::ostream* out) {
    *out << c.name;
}

class StoreNames : public StorePluginTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(StoreNames, OnlyAPlainJsonFileNameNamesAStore) {
    const NameCase& c = GetParam();
    // Gives the path cases a real target: from .local/share/com.zelksolen.desktop, three steps up
    // lead to the home, so "../../../outside/x.json" would reach this file if it were followed.
    fs::create_directories(home / "outside");
    write_text(home / "outside/x.json", "{}");
    for (const char* command : {"load", "get_store"}) {
        EXPECT_EQ(
            invoke(command, json{{"path", c.path}}),
            error_answer(std::string("Command plugin:store|") + command + ": argument 'path' " + c.problem));
    }
    // The name has to be refused before the data directory is made, not on the first attempt to
    // open the file.
    EXPECT_FALSE(fs::exists(data_dir)) << "nothing is created";
    EXPECT_EQ(read_text(home / "outside/x.json"), "{}");
}

// The cases also fix which rule is reported when a name breaks several: "../x.json" is refused for
// its slash and not its leading dot, and ".." for the dot and not the missing ending. The name
// with 251 letters has 251 + 5 = 256 bytes, one too many. Each case name becomes part of a test
// name, so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Refused, StoreNames,
    ::testing::Values(
        NameCase{"Empty", "", "must not be empty"},
        NameCase{"ParentDirectory", "../x.json", "must be a plain file name, without '/'"},
        NameCase{"OutsideByPath", "../../../outside/x.json", "must be a plain file name, without '/'"},
        NameCase{"Absolute", "/etc/passwd", "must be a plain file name, without '/'"},
        NameCase{"Subdirectory", "a/b.json", "must be a plain file name, without '/'"},
        NameCase{"TenKilobytes", std::string(10 * 1024, 'a') + ".json", "must be at most 255 bytes long"},
        NameCase{"OneByteTooLong", std::string(251, 'a') + ".json", "must be at most 255 bytes long"},
        NameCase{"DotDot", "..", "must not begin with '.'"},
        NameCase{"Hidden", ".window-state.json", "must not begin with '.'"},
        NameCase{"LineFeed", "a\nb.json", "must not contain control characters"},
        NameCase{"Nul", std::string("a\0.json", 7), "must not contain control characters"},
        NameCase{"FirstRunMarker", "setup-complete", "must end in '.json'"},
        NameCase{"SetupPageCopy", "_setup.html", "must end in '.json'"},
        NameCase{"UpperCaseExtension", "notes.JSON", "must end in '.json'"}),
    [](const ::testing::TestParamInfo<NameCase>& c) { return std::string(c.param.name); });

TEST_F(StorePluginTest, TheLongestNameIsTaken) {
    // 250 + 5 = 255 bytes, the longest name accepted. Common Linux file systems allow no longer
    // one either, so a save that wrote to this name with a suffix added would fail.
    const std::string name = std::string(250, 'a') + ".json";
    const std::uint32_t rid = load(name);
    EXPECT_EQ(set(rid, "k", 1), "ok null");
    EXPECT_EQ(on("save", rid), "ok null");
    EXPECT_EQ(read_text(data_dir / name), R"({"k":1})");
}

TEST_F(StorePluginTest, ALinkPlantedAtTheNameIsReplacedNeverFollowed) {
    fs::create_directories(data_dir);
    // Unlike the other two targets this one is a directory, which a careless replacement could
    // move the new file into.
    fs::create_directories(home / "outside/dir.json");
    write_text(home / "outside/target.json", R"({"secret": "outside"})");
    fs::create_symlink(home / "outside/target.json", data_dir / "file-link.json");
    fs::create_symlink(home / "outside/dir.json", data_dir / "dir-link.json");
    // The target does not exist, so a write through this link would create it.
    fs::create_symlink(home / "outside/missing.json", data_dir / "dangling.json");

    for (const char* name : {"file-link.json", "dir-link.json", "dangling.json"}) {
        const std::uint32_t rid = load(name);
        // A link counts as no file: the store loads empty instead of showing the keys of the file
        // outside.
        EXPECT_EQ(on("keys", rid), "ok []") << name << ": read through the link";
        EXPECT_EQ(set(rid, "k", name), "ok null");
        EXPECT_EQ(on("save", rid), "ok null") << name;
        // Saving puts a regular file in the link's place.
        EXPECT_FALSE(fs::is_symlink(data_dir / name)) << name;
        EXPECT_EQ(read_text(data_dir / name), (json{{"k", name}}.dump())) << name;
    }
    // All three targets are as before: the file is unchanged, the directory is empty and the
    // missing file was not created.
    EXPECT_EQ(read_text(home / "outside/target.json"), R"({"secret": "outside"})");
    EXPECT_TRUE(fs::is_empty(home / "outside/dir.json"));
    EXPECT_FALSE(fs::exists(home / "outside/missing.json"));
}

struct FileCase {
    const char* name;
    std::function<void(const fs::path&)> plant; // makes the store's file at the path
    // Only the reason, since the start of the message is the same for each case.
    std::string failure;                        // after "cannot load store bad.json: "
};

void PrintTo(const FileCase& c, std::ostream* out) {
    *out << c.name;
}

class HostileFiles : public StorePluginTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(HostileFiles, AreRefusedReadably) {
    fs::create_directories(data_dir);
    GetParam().plant(data_dir / "bad.json");
    EXPECT_EQ(call("load", R"({"path": "bad.json"})"),
              error_answer("Command plugin:store|load: cannot load store bad.json: " + GetParam().failure));
    // A failed load must leave no half-made store behind that get_store would then find.
    EXPECT_EQ(call("get_store", R"({"path": "bad.json"})"), "ok null");
}

// Makes a `plant` function that writes fixed content. The closure owns the text, because the
// parameter is gone long before the test runs. A std::string also carries zero bytes and the byte
// order mark unchanged.
std::function<void(const fs::path&)> text(std::string content) {
    return [content = std::move(content)](const fs::path& path) { write_text(path, content); };
}

// Each big file is built to meet one limit while staying clear of the ones checked before it, so
// the expected message shows which limit refused it.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileFiles,
    ::testing::Values(FileCase{"HundredMegabytes",
                               [](const fs::path& path) {
                                   write_text(path, "{}");
                                   // Extends the file to 104857600 bytes without writing them, so
                                   // the case costs little disk space and time.
                                   fs::resize_file(path, 100u << 20);
                               },
                               "the file is larger than 8388608 bytes"},
                      FileCase{"NestedAMillionDeep",
                               [](const fs::path& path) {
                                   // About 2 MB of text, well under the size limit, so it is the
                                   // depth that is refused. A parser that recursed for each level
                                   // could run out of stack here.
                                   write_text(path, R"({"a":)" + std::string(1'000'000, '[') +
                                                        std::string(1'000'000, ']') + "}");
                               },
                               "the file nests values deeper than 128 levels"},
                      FileCase{"ManyTinyValues",
                               [](const fs::path& path) {
                                   // 1,500,000 objects of three bytes each make about 4.5 MB of
                                   // text, which passes the size limit. In memory each value takes
                                   // far more than its text, and so the total goes over 64 MiB.
                                   std::string list = R"({"a":[{})";
                                   for (int i = 1; i < 1'500'000; ++i)
                                       list += ",{}";
                                   write_text(path, list + "]}");
                               },
                               "the file would take more than 67108864 bytes in memory"},
                      FileCase{"ByteOrderMark", text("\xEF\xBB\xBF{}"), "the file is not valid JSON"},
                      FileCase{"Nul", text(std::string("{}\0", 3)), "the file is not valid JSON"},
                      FileCase{"TrailingComma", text(R"({"a":1,})"), "the file is not valid JSON"},
                      FileCase{"Array", text("[1,2]"), "the file holds no JSON object"},
                      FileCase{"Empty", text(""), "the file is not valid JSON"},
                      FileCase{"Fifo",
                               [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
                               "the name holds no regular file"},
                      FileCase{"Directory",
                               [](const fs::path& path) { fs::create_directories(path / "inner"); },
                               "Is a directory (os error 21)"}),
    [](const ::testing::TestParamInfo<FileCase>& c) { return std::string(c.param.name); });

TEST_F(StorePluginTest, NestingUpToTheBridgesDepthLoads) {
    fs::create_directories(data_dir);
    // The store's object is the first level: 127 more, as deep as a value the page can set.
    write_text(data_dir / "deep.json", R"({"a":)" + std::string(127, '[') + std::string(127, ']') + "}");
    const std::uint32_t rid = load("deep.json");
    EXPECT_EQ(on("length", rid), "ok 1");
    // One array more gives 1 + 128 = 129 levels, the first depth that is refused.
    write_text(data_dir / "deeper.json", R"({"a":)" + std::string(128, '[') + std::string(128, ']') + "}");
    EXPECT_EQ(call("load", R"({"path": "deeper.json"})"),
              error_answer("Command plugin:store|load: cannot load store deeper.json: the file nests values "
                           "deeper than 128 levels"));
}

TEST_F(StorePluginTest, AStoresSavedTextIsBounded) {
    // There is no such file yet, so the store starts empty and its whole size comes from the
    // values set below.
    const std::uint32_t rid = load("big.json");
    // {"k":"<text>"} is the text and 8 bytes more.
    EXPECT_EQ(set(rid, "k", std::string(max_store_bytes - 7, 'x')),
              error_answer("Command plugin:store|set: store big.json would be larger than 8388608 bytes"));
    EXPECT_EQ(on("length", rid), "ok 0") << "a refused set changes nothing";
    // One character fewer than above: the text is now exactly 8388608 bytes, which is still
    // allowed.
    EXPECT_EQ(set(rid, "k", std::string(max_store_bytes - 8, 'x')), "ok null");
    EXPECT_EQ(set(rid, "another", 1),
              error_answer("Command plugin:store|set: store big.json would be larger than 8388608 bytes"));
    EXPECT_EQ(on("save", rid), "ok null");
    // The size counted at "set" matches the file that is written. If the count came out lower, a
    // save could produce a file that the load then refuses.
    EXPECT_EQ(fs::file_size(data_dir / "big.json"), max_store_bytes);

    restart();
    EXPECT_EQ(on("length", load("big.json")), "ok 1") << "a store at the limit loads again";
}

TEST_F(StorePluginTest, TheLoadedStoresShareOneMemoryBudget) {
    // 100,000 empty objects: 300 kB of text, 8 MB in memory. Eight fit into 64 MiB, the ninth does not.
    const json objects(std::vector<json>(100'000, json::object()));
    // Eight times 8,000,000 bytes is 64,000,000, below the 67,108,864 allowed; a ninth would make
    // 72,000,000.
    std::vector<std::uint32_t> rids;
    for (int i = 0; i < 8; ++i) {
        rids.push_back(load("s" + std::to_string(i) + ".json"));
        ASSERT_EQ(set(rids.back(), "v", objects), "ok null") << i;
    }
    // Loading succeeds, as an empty store needs next to nothing. It is the value set into it that
    // goes over the budget.
    const std::uint32_t ninth = load("s8.json");
    EXPECT_EQ(
        set(ninth, "v", objects),
        error_answer(
            "Command plugin:store|set: the loaded stores would hold more than 67108864 bytes in memory"));
    EXPECT_EQ(on("length", ninth), "ok 0");
    // Leaves seven of the large values, so the ninth store's value becomes the eighth and fits
    // again.
    EXPECT_EQ(invoke("delete", json{{"rid", rids[0]}, {"key", "v"}}), "ok true");
    EXPECT_EQ(set(ninth, "v", objects), "ok null") << "a deleted value gives its memory back";
    EXPECT_EQ(on("save", ninth), "ok null");

    // A file that the budget cannot hold is not loaded.
    fs::copy_file(data_dir / "s8.json", data_dir / "copy.json");
    // The file is small and would load on its own. It is refused because eight values of its size
    // are held already.
    EXPECT_EQ(call("load", R"({"path": "copy.json"})"),
              error_answer("Command plugin:store|load: cannot load store copy.json: the loaded stores would "
                           "hold more than 67108864 bytes in "
                           "memory"));
}

TEST_F(StorePluginTest, AtMostThirtyTwoStoresAreLoaded) {
    std::vector<std::uint32_t> rids;
    // None of these files exists, and each load still takes one of the 32 places.
    for (int i = 0; i < 32; ++i)
        rids.push_back(load("s" + std::to_string(i) + ".json"));
    // The set drops duplicates, so a size of 32 means that no id was given twice.
    EXPECT_EQ(std::set<std::uint32_t>(rids.begin(), rids.end()).size(), 32u) << "each store has its own id";
    EXPECT_EQ(
        call("load", R"({"path": "one-more.json"})"),
        error_answer(
            "Command plugin:store|load: cannot load store one-more.json: 32 stores are loaded already"));
    // The limit applies to new stores only: one already loaded is answered with its old id, even
    // when every place is taken.
    EXPECT_EQ(call("load", R"({"path": "s5.json"})"), "ok " + std::to_string(rids[5]))
        << "a loaded store is found";
}

// The automatic clearing rewrites "cache-settings.json" behind the store's back; the page's later save must
// keep the time it wrote, or the next check would clear the user's data again.
TEST_F(StorePluginTest, ASaveAfterTheAutomaticClearingKeepsItsTime) {
    const fs::path webkit = home / ".cache/com.zelksolen.desktop/WebKit";
    fs::create_directories(webkit);
    fs::create_directories(data_dir);
    // The last clearing lies months before the check below and the interval is one hour, so a
    // clearing is due.
    write_text(data_dir / "cache-settings.json",
               R"({"auto_clear_enabled": true, "auto_clear_interval_hours": 1,)"
               R"( "auto_clear_type": "http_cache", "last_auto_cleared_at": "2024-01-01T00:00:00Z"})");
    // From here on the store holds the January time in memory, which a plain overwrite would put
    // back into the file.
    const std::uint32_t rid = load("cache-settings.json");
    // Not saved yet, so the file still says one hour when the clearing runs.
    EXPECT_EQ(set(rid, "auto_clear_interval_hours", 24), "ok null");
    // A page that writes back every setting it read changes only the one it changed.
    EXPECT_EQ(set(rid, "last_auto_cleared_at", "2024-01-01T00:00:00Z"), "ok null");
    EXPECT_EQ(set(rid, "auto_clear_enabled", true), "ok null");

    using namespace std::chrono;
    const auto cleared_at = system_clock::time_point(sys_days(2024y / June / 1) + 12h);
    app::cache::AutoClearMemory memory;
    write_text(webkit / "entry", "cached");
    // Clears the cache and writes its time into the file while the store is loaded. The same
    // `memory` is passed to the second check, as in one run of the program.
    app::cache::run_auto_clear_check(runtime->handle(), app::cache::UtcInstant::from(cleared_at), memory);
    ASSERT_FALSE(fs::exists(webkit / "entry")) << "the automatic clearing did not clear";
    const std::string cleared_text = "2024-06-01T12:00:00+00:00";
    ASSERT_EQ(
        app::cache::parse_cache_settings(read_text(data_dir / "cache-settings.json"))->last_auto_cleared_at,
        cleared_text);

    // The save has to combine both sides: the interval of 24 comes from the page, the June time
    // from the file, since the page set that key only to the value it already held.
    EXPECT_EQ(on("save", rid), "ok null");
    auto saved = app::cache::parse_cache_settings(read_text(data_dir / "cache-settings.json"));
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ(*saved, (app::cache::CacheSettings{.auto_clear_enabled = true,
                                                 .auto_clear_interval_hours = 24,
                                                 .auto_clear_type = "http_cache",
                                                 .last_auto_cleared_at = cleared_text}));
    EXPECT_EQ(get(rid, "last_auto_cleared_at"), "ok " + json(cleared_text).dump())
        << "the page sees the file's";

    // An hour later, under the page's interval of a day: nothing is due.
    write_text(webkit / "entry", "cached");
    // One hour has passed and 24 are needed. Had the save put the January time back, the check
    // would find a clearing due and remove the entry.
    app::cache::run_auto_clear_check(runtime->handle(), app::cache::UtcInstant::from(cleared_at + 1h),
                                     memory);
    EXPECT_TRUE(fs::exists(webkit / "entry")) << "cleared again";
}

TEST_F(StorePluginTest, TheSavedCacheSettingsAreWhatTheStrictReaderAccepts) {
    // The file does not exist, so each setting the reader sees below has come through the store.
    const std::uint32_t rid = load("cache-settings.json");
    // As a page's JSON.stringify sends them.
    for (const char* member :
         {R"("key": "auto_clear_enabled", "value": true)",
          R"("key": "auto_clear_interval_hours", "value": 48)", R"("key": "auto_clear_type", "value": "all")",
          R"("key": "last_auto_cleared_at", "value": "2024-05-01T08:30:00.5+02:00")",
          R"("key": "page_note", "value": {"deep": [1.5, -2, "\u00e9\n"]})"})
        EXPECT_EQ(call("set", R"({"rid": )" + std::to_string(rid) + ", " + member + "}"), "ok null")
            << member;
    EXPECT_EQ(on("save", rid), "ok null");
    auto saved = app::cache::parse_cache_settings(read_text(data_dir / "cache-settings.json"));
    ASSERT_TRUE(saved) << saved.error().message();
    // The time keeps its fraction and its offset exactly as the page wrote them, and the unknown
    // "page_note" does not make the reader refuse the file.
    EXPECT_EQ(*saved, (app::cache::CacheSettings{.auto_clear_enabled = true,
                                                 .auto_clear_interval_hours = 48,
                                                 .auto_clear_type = "all",
                                                 .last_auto_cleared_at = "2024-05-01T08:30:00.5+02:00"}));
}

struct MergeCase {
    const char* name;
    std::vector<std::string> page; // calls after the load, "set k <json>", "delete k" or "clear"
    std::string theirs;            // the file as another writer leaves it before the page's save
    // The exact text expected in the file after the save, so spacing and key order count as well.
    std::string saved;
};

void PrintTo(const MergeCase& c, std::ostream* out) {
    *out << c.name;
}

class ChangedFiles : public StorePluginTest, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(ChangedFiles, KeepTheirKeysAndTakeThePagesChanges) {
    const MergeCase& c = GetParam();
    fs::create_directories(data_dir);
    // The state that both sides start from: what the page changed is judged against it when the
    // store is saved.
    write_text(data_dir / "shared.json", R"({"a":1,"b":2,"c":3})");
    const std::uint32_t rid = load("shared.json");
    for (const std::string& step : c.page) {
        // Splits the step at white space, so a JSON value in a step must hold no spaces. Words
        // that are missing leave the key and value empty, as for "clear".
        std::istringstream words(step);
        std::string verb, key, value;
        words >> verb >> key >> value;
        if (verb == "set")
            EXPECT_EQ(set(rid, key, json::parse(value)), "ok null") << step;
        else if (verb == "delete")
            EXPECT_EQ(invoke("delete", json{{"rid", rid}, {"key", key}}), "ok true") << step;
        else
            EXPECT_EQ(on(verb, rid), "ok null") << step;
    }
    // Written as the automatic clearing writes: a new file renamed over the old.
    write_text(data_dir / "theirs.tmp", c.theirs);
    // The path now leads to a different file, so the save has to read it anew by name; a
    // descriptor kept open from the load would still show the old content.
    fs::rename(data_dir / "theirs.tmp", data_dir / "shared.json");
    EXPECT_EQ(on("save", rid), "ok null");
    EXPECT_EQ(read_text(data_dir / "shared.json"), c.saved);
    const json saved = json::parse(c.saved);
    json pairs = json::array();
    for (const auto& [key, value] : saved.items())
        pairs.push_back({key, value});
    // After the save the store has taken over the other writer's keys too, so the page sees what
    // the file holds.
    EXPECT_EQ(on("entries", rid), "ok " + pairs.dump()) << "the store holds what it saved";
}

// In the first case the page's a=10, the deleted b and the new e=5 win, while c=30 and d=4 are
// kept from the file. Without a change the text stays as it is, spaces and order included. Setting
// c to the 3 it already held is no change, so the 30 stays. A clear drops the other writer's keys
// as well. If the file cannot be read as a store, the whole store is written.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChangedFiles,
    ::testing::Values(
        MergeCase{"SetAndDeletedKeysWin",
                  {"set a 10", "delete b", "set e 5"},
                  R"({"a":1,"b":2,"c":30,"d":4})",
                  R"({"a":10,"c":30,"d":4,"e":5})"},
        MergeCase{"NoChangeLeavesTheirsAsItIs", {}, R"({"c": 30, "a": 1})", R"({"c": 30, "a": 1})"},
        MergeCase{"SettingTheHeldValueIsNoChange",
                  {"set c 3"},
                  R"({"a": 1, "b": 2, "c": 30})",
                  R"({"a": 1, "b": 2, "c": 30})"},
        MergeCase{"AClearReplacesTheirs", {"clear", "set z 0"}, R"({"a":1,"c":30})", R"({"z":0})"},
        MergeCase{"AFileThatIsNoStoreIsReplaced", {"set a 10"}, "not json", R"({"a":10,"b":2,"c":3})"}),
    [](const ::testing::TestParamInfo<MergeCase>& c) { return std::string(c.param.name); });

TEST_F(StorePluginTest, ClearingStoredDataRemovesTheFileAndTheLoadedStoreWritesItAgain) {
    const std::uint32_t rid = load("notes.json");
    EXPECT_EQ(set(rid, "text", "hello"), "ok null");
    EXPECT_EQ(on("save", rid), "ok null");
    ASSERT_TRUE(fs::exists(data_dir / "notes.json"));

    // Works on the files behind the plugin's back, so the loaded store still has its id and its
    // content.
    auto cleared = app::cache::clear_app_store_data(runtime->handle());
    ASSERT_TRUE(cleared) << cleared.error().message();
    EXPECT_FALSE(fs::exists(data_dir / "notes.json"));
    EXPECT_EQ(get(rid, "text"), R"(ok "hello")") << "the loaded store is not emptied";
    // Nothing has changed since the last save, so a save that skipped unchanged stores would leave
    // the file missing.
    EXPECT_EQ(on("save", rid), "ok null");
    EXPECT_EQ(read_text(data_dir / "notes.json"), R"({"text":"hello"})");
    // Goes back to the disk, so the value below comes from the file just written and not from what
    // the store had kept in memory.
    EXPECT_EQ(on("reload", rid), "ok null");
    EXPECT_EQ(get(rid, "text"), R"(ok "hello")");
}

TEST_F(StorePluginTest, TheExitSavesUnsavedChanges) {
    const std::uint32_t rid = load("draft.json");
    EXPECT_EQ(set(rid, "line", "unsaved"), "ok null");
    // Never changed and without a file, to show that the exit writes such a store too.
    const std::uint32_t untouched = load("untouched.json");
    EXPECT_NE(untouched, 0u);
    EXPECT_FALSE(fs::exists(data_dir / "draft.json"));

    // Called directly, with no tasks run afterwards, so both files must be complete when it
    // returns.
    plugin->on_exit(runtime->handle());
    EXPECT_EQ(read_text(data_dir / "draft.json"), R"({"line":"unsaved"})");
    EXPECT_EQ(read_text(data_dir / "untouched.json"), "{}") << "every loaded store is saved";
    // Drops the old plugin and its memory, so the line can only come from the file.
    restart();
    EXPECT_EQ(get(load("draft.json"), "line"), R"(ok "unsaved")");
}

TEST_F(StorePluginTest, AutomaticSavesComeOnceAfterTheFirstChange) {
    const std::uint32_t rid = load("auto.json", json{{"auto_save", 250}});
    EXPECT_EQ(set(rid, "a", 1), "ok null");
    EXPECT_EQ(set(rid, "b", 2), "ok null");
    // Two changes ask for one timer only. The whole list is compared, so a second timer, or one
    // started again by the second change, would fail here.
    EXPECT_EQ(runtime->timer_delays(), std::vector<std::chrono::steady_clock::duration>{250ms});
    EXPECT_FALSE(fs::exists(data_dir / "auto.json"));
    // The save happens in two steps: the timer fires, then the task pool runs. The file is looked
    // at only after both.
    runtime->fire_timers();
    runtime->run_tasks();
    EXPECT_EQ(read_text(data_dir / "auto.json"), R"({"a":1,"b":2})");

    // A deletion counts as a change just as a set does.
    EXPECT_EQ(invoke("delete", json{{"rid", rid}, {"key", "a"}}), "ok true");
    EXPECT_EQ(runtime->pending_timers(), 1u) << "a change after the save asks for another";
    runtime->fire_timers();
    runtime->run_tasks();
    EXPECT_EQ(read_text(data_dir / "auto.json"), R"({"b":2})");

    // With false a change starts no timer, so this store is written only when the page saves it or
    // the program exits.
    const std::uint32_t manual = load("manual.json", json{{"auto_save", false}});
    EXPECT_EQ(set(manual, "a", 1), "ok null");
    EXPECT_EQ(runtime->pending_timers(), 0u);
}

TEST_F(StorePluginTest, ReloadReadsTheFileAgainAndDropsUnsavedChanges) {
    const std::uint32_t rid = load("r.json", json{{"defaults", {{"fresh", true}}}});
    EXPECT_EQ(on("entries", rid), R"(ok [["fresh",true]])") << "no file: the defaults";
    EXPECT_EQ(set(rid, "unsaved", 1), "ok null");
    // Nothing has been saved, so the data directory does not exist yet.
    fs::create_directories(data_dir);
    write_text(data_dir / "r.json", R"({"outside": "edit"})");
    // Replaces the whole content: both "unsaved" and the default "fresh" disappear, because
    // defaults are not mixed into a file that exists.
    EXPECT_EQ(on("reload", rid), "ok null");
    EXPECT_EQ(on("entries", rid), R"(ok [["outside","edit"]])");
    // Valid JSON but no object, so the reload fails after the file has been read and parsed.
    write_text(data_dir / "r.json", "[]");
    EXPECT_EQ(on("reload", rid),
              error_answer(
                  "Command plugin:store|reload: cannot reload store r.json: the file holds no JSON object"));
    EXPECT_EQ(on("entries", rid), R"(ok [["outside","edit"]])") << "a failed reload changes nothing";
}

} // namespace
