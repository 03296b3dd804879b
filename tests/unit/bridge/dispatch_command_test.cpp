/*
 * Drives the program's commands through dispatch_command against a fake runtime with a temporary
 * home, and compares the answers as text, "ok" or "error" followed by JSON. The first test pins
 * the registry itself: names, threads and key order. The fixture tests then send a request, let
 * the queued work run, and look at the answers, the files left on disk and the window operations
 * recorded by the runtime. Work runs only when a test drains the queues, so the steps between call
 * and answer can be observed.
 */
#include "app/lib/dispatch_command.hpp"

#include "bridge_fixture.hpp"
#include "support/temp_dir.hpp"

#include <filesystem>
#include <gmock/gmock.h>

namespace bridge_test {
namespace {

namespace fs = std::filesystem;
using app::lib::dispatch_command;
using ::testing::ElementsAre;

TEST(ProgramCommands, AreTheNineNamesByteForByteEachOnItsThread) {
    const zs::CommandRegistry& commands = app::lib::program_commands();
    EXPECT_EQ(commands.failure(), std::nullopt);
    EXPECT_TRUE(commands.closed());
    using zs::CommandThread;
    const std::vector<std::pair<std::string, CommandThread>> names{
        {"clear_all_browsing_data", CommandThread::Pool}, {"clear_app_store_data", CommandThread::Main},
        {"clear_http_cache_only", CommandThread::Pool},   {"get_cache_size", CommandThread::Pool},
        {"setup_check_autostart", CommandThread::Main},   {"setup_complete_setup", CommandThread::Main},
        {"setup_disable_autostart", CommandThread::Main}, {"setup_enable_autostart", CommandThread::Main},
        {"show_main_window", CommandThread::Main},
    };
    // keys() is compared as a sequence, so the table above has to stay in the order the registry
    // returns, which here is alphabetical. A new command belongs at its sorted place, not at the
    // end.
    std::vector<std::string> expected_keys;
    for (const auto& [name, thread] : names) {
        expected_keys.push_back(name);
        EXPECT_EQ(commands.thread(name), thread) << name;
    }
    EXPECT_EQ(commands.keys(), expected_keys);

    // Names must match exactly: case, surrounding blanks, one letter more or less and a plugin
    // prefix all make a different name. The explicit length 15 keeps the NUL after the 14 letters
    // of get_cache_size; without it the string would end there and be the real name.
    const std::vector<std::string> near_misses{
        "GET_CACHE_SIZE",          "get_cache_size ",
        " get_cache_size",         "getCacheSize",
        "get_cache_sizf",          "get_cache_siz",
        "get-cache-size",          std::string("get_cache_size\0", 15),
        "clear_all_browsing_datA", "setup_complete",
        "plugin:get_cache_size",   "show_main_windoW",
        "clear_app_store_datas",   "",
    };
    for (const auto& name : near_misses)
        EXPECT_FALSE(commands.contains(name)) << name;
}

// Creates the parent directories first, so a test can name a nested path in a home that is still
// empty.
void put(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    zs::testing::write_text(path, content);
}

class Dispatch : public ::testing::Test {
public:
    // Declared first because the members below are initialized from it in order of declaration. It
    // is also destroyed last, so the directory outlives the runtime that points into it.
    zs::testing::TempDir home;
    std::shared_ptr<zs::testing::FakeRuntime> runtime = with_home(home.path());
    fs::path data_dir = home / ".local/share/com.zelksolen.desktop";
    fs::path cache_dir = home / ".cache/com.zelksolen.desktop";

    // Sets only the home directory, so the data and cache paths fall back to the places under it
    // that data_dir and cache_dir spell out.
    static std::shared_ptr<zs::testing::FakeRuntime> with_home(const fs::path& path) {
        zs::PathEnvironment environment;
        environment.home = path.string();
        return zs::testing::FakeRuntime::create(environment);
    }

    // Every answer the call got, once the handler and any task it started have run.
    std::vector<std::string> call(std::string name, nlohmann::json args = nlohmann::json::object()) {
        return call_on(*runtime, std::move(name), std::move(args));
    }

    // Static and given its runtime, so that a test can also use one other than the fixture's, such
    // as one without a home.
    static std::vector<std::string> call_on(zs::testing::FakeRuntime& on, std::string name,
                                            nlohmann::json args) {
        // Shared with the resolver's callback, which holds its own reference and so does not
        // depend on this function's local variable.
        auto answers = std::make_shared<std::vector<std::string>>();
        zs::InvokeRequest request;
        request.command = std::move(name);
        request.args = std::move(args);
        request.window_label = "main";
        zs::Resolver resolver(
            [answers](zs::InvokeResponse response) { answers->push_back(settled(response)); });
        const bool accepted = dispatch_command(on.handle(), request, resolver);
        // Tasks run before posted work because a task may itself post to the main thread; in the
        // other order that post would still be waiting when the answers are read.
        on.run_tasks();
        on.run_posted();
        EXPECT_EQ(accepted, !answers->empty()) << "accepted calls are answered, others are not";
        return *answers;
    }
};

TEST_F(Dispatch, NamesOutsideTheNineAreLeftUnanswered) {
    for (const char* name : {"GET_CACHE_SIZE", "get_cache_size ", "plugin:window|center", "unknown", ""})
        EXPECT_TRUE(call(name).empty()) << name;
    EXPECT_TRUE(runtime->operations().empty());
}

TEST_F(Dispatch, GetCacheSizeAnswersTheObjectWhateverThePageSent) {
    // The two sizes differ so that swapped fields would show: 1000 bytes of data and 24 of cache
    // add up to 1024. Arguments of any shape, even a bare number or null, leave the answer the
    // same.
    put(data_dir / "store.json", std::string(1000, 'd'));
    put(cache_dir / "WebKit/entry", std::string(24, 'c'));
    const std::string size = R"(ok {"app_data_bytes":1000,"app_cache_bytes":24,"total_bytes":1024})";
    EXPECT_THAT(call("get_cache_size"), ElementsAre(size));
    EXPECT_THAT(call("get_cache_size", {{"app", 5}}), ElementsAre(size));
    EXPECT_THAT(call("get_cache_size", 5), ElementsAre(size));
    EXPECT_THAT(call("get_cache_size", nullptr), ElementsAre(size));
}

TEST_F(Dispatch, GetCacheSizeOfNothingIsZero) {
    // Neither directory has been created here, and that counts as zero bytes, not as an error.
    EXPECT_THAT(call("get_cache_size"),
                ElementsAre(R"(ok {"app_data_bytes":0,"app_cache_bytes":0,"total_bytes":0})"));
}

TEST_F(Dispatch, ShowMainWindowRevealsAHiddenMainAndAnswersNullEvenWithoutIt) {
    runtime->add_window("main", /*visible=*/false);
    EXPECT_THAT(call("show_main_window"), ElementsAre("ok null"));
    EXPECT_THAT(runtime->operations(), ElementsAre("show main", "unminimize main", "focus main"));
    EXPECT_TRUE(runtime->is_window_visible("main"));

    runtime->remove_window("main");
    // Forgets the operations of the first call, so the empty list below speaks for the second call
    // alone.
    runtime->clear_operations();
    EXPECT_THAT(call("show_main_window"), ElementsAre("ok null"));
    EXPECT_TRUE(runtime->operations().empty());
}

TEST_F(Dispatch, ClearingCommandsAnswerNullOnceDone) {
    // Each command has something to remove and something to leave: the store file goes but the
    // setup marker stays, and the cache entry goes but its directory stays.
    put(data_dir / "store.json", "{}");
    put(data_dir / "setup-complete", "1");
    put(cache_dir / "WebKit/entry", "x");
    EXPECT_THAT(call("clear_app_store_data"), ElementsAre("ok null"));
    EXPECT_THAT(call("clear_http_cache_only"), ElementsAre("ok null"));
    EXPECT_FALSE(fs::exists(data_dir / "store.json"));
    EXPECT_TRUE(fs::exists(data_dir / "setup-complete"));
    EXPECT_FALSE(fs::exists(cache_dir / "WebKit/entry"));
    EXPECT_TRUE(fs::exists(cache_dir / "WebKit"));
}

TEST_F(Dispatch, SetupCommandsAnswerTheStateReadBack) {
    auto& autostart = runtime->fake_autostart();
    EXPECT_THAT(call("setup_check_autostart"), ElementsAre("ok false"));
    EXPECT_THAT(call("setup_enable_autostart"), ElementsAre("ok true"));
    EXPECT_THAT(call("setup_check_autostart"), ElementsAre("ok true"));
    EXPECT_THAT(call("setup_disable_autostart"), ElementsAre("ok false"));
    // From here enabling no longer changes the state. Autostart was just disabled, so "ok false"
    // shows that the answer is the state read afterwards and not the one asked for.
    autostart.enable_has_effect = false;
    EXPECT_THAT(call("setup_enable_autostart"), ElementsAre("ok false"));

    EXPECT_THAT(call("setup_complete_setup"), ElementsAre("ok null"));
    EXPECT_EQ(zs::testing::read_text(data_dir / "setup-complete"), "1");
}

TEST_F(Dispatch, ClearAllBrowsingDataIsAnsweredFromThePoolOnceThePostIsQueued) {
    runtime->add_window("main");
    // Dispatches by hand because call() drains both queues at once and would hide the order
    // checked here: return, answer from the task, then the posted request.
    auto answers = std::make_shared<std::vector<std::string>>();
    zs::InvokeRequest request;
    request.command = "clear_all_browsing_data";
    zs::Resolver resolver([answers](zs::InvokeResponse response) { answers->push_back(settled(response)); });
    ASSERT_TRUE(dispatch_command(runtime->handle(), request, resolver));
    EXPECT_TRUE(answers->empty()) << "the handler returns at once";
    EXPECT_EQ(runtime->pending_tasks(), 1u);

    runtime->run_tasks();
    EXPECT_THAT(*answers, ElementsAre("ok null"));
    EXPECT_THAT(runtime->operations(), ::testing::Contains("spawn"));
    runtime->run_posted(); // only now does the web view get the request
    EXPECT_THAT(runtime->operations(), ::testing::Contains("clear-browsing-data main"));
}

TEST_F(Dispatch, FailuresAreAnsweredAsTheirMessages) {
    // An empty environment gives no home, so the commands that need a directory fail. Clearing all
    // browsing data fails for another reason, the absent main window, while showing that window
    // still answers null.
    auto homeless = zs::testing::FakeRuntime::create({});
    const std::string unknown = R"(error "unknown path")";
    for (const char* name : {"get_cache_size", "clear_app_store_data", "clear_http_cache_only"})
        EXPECT_THAT(call_on(*homeless, name, {}), ElementsAre(unknown)) << name;
    EXPECT_THAT(call_on(*homeless, "clear_all_browsing_data", {}),
                ElementsAre(R"(error "Main window not found")"));
    EXPECT_THAT(call_on(*homeless, "show_main_window", {}), ElementsAre("ok null"));

    // The byte 0xFF is not valid UTF-8 and cannot stand in JSON text, so the answer carries the
    // replacement character U+FFFD, bytes EF BF BD, in its place.
    runtime->fake_autostart().fail_enable = zs::Error::message("cannot write \xff.desktop");
    EXPECT_THAT(call("setup_enable_autostart"), ElementsAre("error \"cannot write \xEF\xBF\xBD.desktop\""));
}

} // namespace
} // namespace bridge_test
