// The process plugin's page commands over the fake runtime: exit asks for the orderly exit with the page's
// status, restart has the exit run the program again, each refused readably when it cannot be had.

#include "plugins/process/process_plugin.hpp"
#include "support/plugin_calls.hpp"
#include "support/temp_dir.hpp"

#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using zs::ProcessImage;
using zs::testing::ok;
using zs::testing::rejected;

// Calls the process plugin's exit and restart as a page would and reads the effects from the fake
// runtime's journal and from the images handed to replace_at_end. Two callbacks stand between the
// plugin and the real process: one says which program a restart would run, the other records it,
// so the test binary is neither ended nor replaced. An ending, once accepted, holds for that
// plugin and refuses later ones. The last tests read the real process image and check which path a
// restart takes from an installed copy.
class ProcessCommands : public ::testing::Test {
protected:
    // Both callbacks capture this and read the members when they are called, so a test can set
    // image_failure after the plugin has been built.
    ProcessCommands()
        : plugin({.image = [this]() -> zs::Result<ProcessImage> {
                      if (image_failure)
                          return zs::fail(*image_failure);
                      return ProcessImage{.program = "/opt/zs/zelk-solen", .argv = {"zelk-solen", "--flag"}};
                  },
                  .replace_at_end = [this](ProcessImage image) { replaced.push_back(image); }}) {}

    // Operations of the fake runtime other than posting and spawning.
    std::vector<std::string> exits() {
        std::vector<std::string> found;
        for (const std::string& operation : calls.runtime().operations())
            if (operation.starts_with("exit"))
                found.push_back(operation);
        return found;
    }

    // Empty means the image is found. Declared before plugin, as is replaced, because members are
    // built in declaration order and the plugin's callbacks use both.
    std::optional<zs::Error> image_failure;
    std::vector<ProcessImage> replaced;
    zs::plugins::ProcessPlugin plugin;
    zs::testing::PluginCalls calls{plugin};
};

TEST_F(ProcessCommands, ServeExitAndRestartOnTheMainThread) {
    EXPECT_EQ(calls.commands().keys(),
              (std::vector<std::string>{"plugin:process|exit", "plugin:process|restart"}));
    for (const std::string& key : calls.commands().keys())
        EXPECT_EQ(calls.commands().thread(key), zs::CommandThread::Main) << key;
}

TEST_F(ProcessCommands, ExitEndsWithThePagesStatus) {
    EXPECT_EQ(calls.call("exit", {{"code", 7}}), ok(nullptr));
    EXPECT_EQ(calls.runtime().exit_status(), 7);
    EXPECT_THAT(exits(), ElementsAre("exit 7"));
    EXPECT_TRUE(replaced.empty());
}

TEST_F(ProcessCommands, ExitTakesTheWholeRangeOfAStatus) {
    EXPECT_EQ(calls.call("exit", {{"code", 255}}), ok(nullptr));
    EXPECT_EQ(calls.runtime().exit_status(), 255);
    // A second plugin with its own runtime is needed because the first has accepted an ending and
    // would refuse a further exit as already ending. 0.0 is a JSON float with a whole value and
    // passes, while 7.5 below does not.
    zs::plugins::ProcessPlugin other;
    zs::testing::PluginCalls other_calls{other};
    EXPECT_EQ(other_calls.call("exit", {{"code", 0.0}}), ok(nullptr));
    EXPECT_EQ(other_calls.runtime().exit_status(), 0);
}

struct RefusedExit {
    const char* name;
    json args;
    std::string why;
};

void PrintTo(const RefusedExit& c, std::ostream* out) {
    *out << c.name;
}

class ProcessRefusedExit : public ProcessCommands, public ::testing::WithParamInterface<RefusedExit> {};

TEST_P(ProcessRefusedExit, IsRejectedAndNothingEnds) {
    EXPECT_EQ(calls.call("exit", GetParam().args),
              rejected("Command plugin:process|exit: " + GetParam().why));
    EXPECT_THAT(exits(), ::testing::IsEmpty());
}

constexpr const char* kStatusRange = "argument 'code' must be an integer from 0 to 255";

// The cases sit around the accepted 0 to 255: -1 and 256 are the nearest integers outside. 1e300
// fits no integer type, so it has to be refused before any conversion. The text "7" is not read as
// a number, and a null that is present gets the range message, whereas an absent key gets its own.
INSTANTIATE_TEST_SUITE_P(
    Process, ProcessRefusedExit,
    ::testing::Values(RefusedExit{"Negative", {{"code", -1}}, kStatusRange},
                      RefusedExit{"PastAByte", {{"code", 256}}, kStatusRange},
                      RefusedExit{"Huge", {{"code", 1e300}}, kStatusRange},
                      RefusedExit{"Fraction", {{"code", 7.5}}, kStatusRange},
                      RefusedExit{"Text", {{"code", "7"}}, kStatusRange},
                      RefusedExit{"Null", {{"code", nullptr}}, kStatusRange},
                      RefusedExit{"Missing", json::object(), "argument 'code' is missing"}),
    [](const ::testing::TestParamInfo<RefusedExit>& c) { return std::string(c.param.name); });

TEST_F(ProcessCommands, RestartHasTheOrderlyExitRunTheProgramAgain) {
    EXPECT_EQ(calls.call("restart", json::object()), ok(nullptr));
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_EQ(replaced[0].program, "/opt/zs/zelk-solen");
    EXPECT_THAT(replaced[0].argv, ElementsAre("zelk-solen", "--flag"));
    EXPECT_THAT(exits(), ElementsAre("exit 0"));
}

TEST_F(ProcessCommands, ARestartThatCannotFindTheProgramEndsNothing) {
    // The plugin puts its own "cannot start the program again: " before this text. The image is
    // looked up before an exit is asked for, so the failure leaves the program running.
    image_failure =
        zs::Error::message("cannot run /opt/zs/zelk-solen (deleted): No such file or directory (os error 2)");
    EXPECT_EQ(calls.call("restart", json::object()),
              rejected("Command plugin:process|restart: cannot start the program again: cannot run "
                       "/opt/zs/zelk-solen (deleted): No such file or directory (os error 2)"));
    EXPECT_TRUE(replaced.empty());
    EXPECT_THAT(exits(), ::testing::IsEmpty());
}

TEST_F(ProcessCommands, TheFirstEndingWins) {
    EXPECT_EQ(calls.call("exit", {{"code", 3}}), ok(nullptr));
    EXPECT_EQ(calls.call("restart", json::object()),
              rejected("Command plugin:process|restart: the program is already ending"));
    EXPECT_EQ(calls.call("exit", {{"code", 4}}),
              rejected("Command plugin:process|exit: the program is already ending"));
    // The refused restart must not leave its image behind, or the exit already under way would
    // turn into a restart.
    EXPECT_TRUE(replaced.empty());
    EXPECT_THAT(exits(), ElementsAre("exit 3"));
}

TEST_F(ProcessCommands, AnExitTheRuntimeRefusesIsNamedAndCanBeAskedAgain) {
    // Only the next exit fails. The plugin may count itself as ending only once the runtime has
    // accepted, or the call with 2 would be answered as already ending.
    calls.runtime().fail_next("exit", zs::Error::message("the event loop has ended"));
    EXPECT_EQ(calls.call("exit", {{"code", 1}}),
              rejected("Command plugin:process|exit: the event loop has ended"));
    EXPECT_EQ(calls.call("exit", {{"code", 2}}), ok(nullptr));
    EXPECT_EQ(calls.runtime().exit_status(), 2);
}

TEST(CurrentProcessImage, IsThisProgramsFileWithTheArgumentsItWasStartedWith) {
    auto image = zs::plugins::current_process_image();
    ASSERT_TRUE(image) << image.error().message();
    // On Linux /proc/self/exe is a link to the running binary. GetArgvs holds the arguments as
    // InitGoogleTest received them, before it removed its own flags.
    EXPECT_EQ(image->program, std::filesystem::read_symlink("/proc/self/exe").string());
    EXPECT_EQ(image->argv, ::testing::internal::GetArgvs());
}

// Where the restarted program runs from, under a data home that holds a per-user install of 1.2.0.
struct RestartCase {
    const char* name;
    std::filesystem::path running; // relative: below the data home
    std::filesystem::path started;
};

void PrintTo(const RestartCase& c, std::ostream* out) {
    *out << c.name;
}

class ProcessRestartFrom : public ::testing::TestWithParam<RestartCase> {};

TEST_P(ProcessRestartFrom, PerUserInstallRestartsThroughItsStableLink) {
    namespace fs = std::filesystem;
    zs::testing::TempDir data;
    const fs::path root = data / "zelk-solen";
    fs::create_directories(root / "versions/1.2.0/bin");
    zs::testing::write_text(root / "versions/1.2.0/bin/zelk-solen", "");
    fs::permissions(root / "versions/1.2.0/bin/zelk-solen", fs::perms(0755));
    // The target is relative and so resolved from the link's own directory: current/bin/zelk-solen
    // leads to versions/1.2.0/bin/zelk-solen.
    fs::create_directory_symlink("versions/1.2.0", root / "current");

    std::vector<ProcessImage> replaced;
    zs::plugins::ProcessPlugin plugin(
        {.image = [&]() -> zs::Result<ProcessImage> {
             return ProcessImage{.program = (data / GetParam().running).string(), .argv = {"zelk-solen"}};
         },
         .replace_at_end = [&](ProcessImage image) { replaced.push_back(image); }});
    // Home and data home both point into the temporary directory, so the install looked for is the
    // one built above and not one of the user running the tests.
    zs::testing::PluginCalls calls(plugin,
                                   {.home = data.path().string(), .xdg_data_home = data.path().string()});
    EXPECT_EQ(calls.call("restart", json::object()), ok(nullptr));
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_EQ(replaced[0].program, (data / GetParam().started).string());
    EXPECT_THAT(replaced[0].argv, ElementsAre("zelk-solen"));
}

// A path under versions/1.2.0 comes back with that part replaced by current. The build tree's path
// lies below the data home too, but outside versions, and is handed on unchanged even though no
// file was created there.
INSTANTIATE_TEST_SUITE_P(
    Installs, ProcessRestartFrom,
    ::testing::Values(RestartCase{"PerUserVersion", "zelk-solen/versions/1.2.0/bin/zelk-solen",
                                  "zelk-solen/current/bin/zelk-solen"},
                      // Absolute: a data-home-relative join keeps it as it is.
                      RestartCase{"DebianUnderUsr", "/usr/bin/zelk-solen", "/usr/bin/zelk-solen"},
                      RestartCase{"BuildTree", "build/default/zelk-solen", "build/default/zelk-solen"}),
    [](const ::testing::TestParamInfo<RestartCase>& c) { return std::string(c.param.name); });

TEST(ProcessRestart, APerUserInstallWithoutItsStableLinkEndsNothing) {
    namespace fs = std::filesystem;
    zs::testing::TempDir data;
    // The program itself exists and is executable; just the current link is absent.
    const fs::path program = data / "zelk-solen/versions/1.2.0/bin/zelk-solen";
    fs::create_directories(program.parent_path());
    zs::testing::write_text(program, "");
    fs::permissions(program, fs::perms(0755));

    std::vector<ProcessImage> replaced;
    zs::plugins::ProcessPlugin plugin(
        {.image = [&]() -> zs::Result<ProcessImage> {
             return ProcessImage{.program = program.string(), .argv = {"zelk-solen"}};
         },
         .replace_at_end = [&](ProcessImage image) { replaced.push_back(image); }});
    zs::testing::PluginCalls calls(plugin,
                                   {.home = data.path().string(), .xdg_data_home = data.path().string()});
    // The message names the stable link and not the running file, which shows that a restart does
    // not fall back to the versioned path.
    EXPECT_EQ(calls.call("restart", json::object()),
              rejected("Command plugin:process|restart: cannot start the program again: cannot run " +
                       (data / "zelk-solen/current/bin/zelk-solen").string() +
                       ": No such file or directory (os error 2)"));
    EXPECT_TRUE(replaced.empty());
    EXPECT_EQ(calls.runtime().exit_status(), std::nullopt);
}

} // namespace
