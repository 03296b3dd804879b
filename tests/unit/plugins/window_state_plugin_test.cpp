// The window-state plugin's page commands over fake windows: what save_window_state writes, what
// restore_state puts back, and readable refusals for bad arguments and damaged files.

#include "platform/fs/fs.hpp"
#include "plugins/window_state/window_state_plugin.hpp"
#include "support/plugin_calls.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using nlohmann::json;
using zs::plugins::WindowStatePlugin;
using zs::testing::ok;
using zs::testing::rejected;

// Drives the plugin through its page commands on two fake windows that differ in what a save may
// record: "main" is an ordinary window, while "settings" is maximized, hidden and undecorated. The
// state file lives under a temporary home, so each test starts with its own.
class WindowStateCommands : public ::testing::Test {
protected:
    WindowStateCommands() {
        // The fake's monitor is 1920 x 1080, its work area below a 32-pixel panel.
        calls.runtime().add_window("main");
        place("main", {.outer_position = zs::PhysicalPosition{100, 200},
                       .inner_size = zs::PhysicalSize{800, 600},
                       .maximized = false,
                       .fullscreen = false,
                       .decorated = true,
                       .visible = true});
        calls.runtime().add_window("settings");
        place("settings", {.outer_position = zs::PhysicalPosition{300, 400},
                           .inner_size = zs::PhysicalSize{400, 300},
                           .maximized = true,
                           .fullscreen = false,
                           .decorated = false,
                           .visible = false});
        // Drops whatever the setup above recorded, so that a test expecting an empty operation
        // list sees only what the commands did.
        calls.runtime().clear_operations();
    }

    // Sets nothing but the home directory, which is what makes the data directory come out as the
    // .local/share path that file() spells out.
    static zs::PathEnvironment environment(const zs::testing::TempDir& home) {
        zs::PathEnvironment paths;
        paths.home = home.path().string();
        return paths;
    }
    // ASSERT_TRUE needs a function returning void, which a constructor is not, hence this helper.
    // A failure ends only the helper; the calling test goes on with the failure recorded.
    void place(const std::string& label, zs::WindowPlacement placement) {
        ASSERT_TRUE(calls.runtime().windows().place_window(label, placement, nullptr));
    }
    // The label must belong to a window already added, since the result of the lookup is
    // dereferenced without a check.
    const zs::testing::FakeRuntime::Window& window(const std::string& label) {
        return *calls.runtime().window(label);
    }
    std::filesystem::path file() const {
        return home / ".local/share/com.zelksolen.desktop/.window-state.json";
    }
    // A read failure is returned as text, so a comparison that fails shows why the file could not
    // be read.
    std::string file_text() const {
        auto text = zs::fs::read_file(file());
        return text ? *text : "unreadable: " + text.error().message();
    }

    // Members are built in this order and destroyed in reverse: `calls` needs both the plugin and
    // the path of `home`, so it has to stay last.
    zs::testing::TempDir home;
    // The 0 here does not narrow the page commands: called without flags, they still save and
    // restore every kind, as the tests below expect.
    WindowStatePlugin plugin{{.flags = 0}};
    zs::testing::PluginCalls calls{plugin, environment(home)};
};

// The command returns the bare name, not a path. The fixture does not create the data directory,
// so the save has to manage without the test preparing it.
TEST_F(WindowStateCommands, FilenameIsTheFileThePluginWrites) {
    EXPECT_EQ(calls.call("filename", json::object()), ok(".window-state.json"));
    EXPECT_EQ(calls.call("save_window_state", json::object()), ok(nullptr));
    EXPECT_TRUE(std::filesystem::is_regular_file(file()));
}

// One call covers both windows although no label is given. "settings" still gets its four
// booleans; only width, height, x and y are missing from its entry.
TEST_F(WindowStateCommands, SaveWritesEveryWindowsKindsAtOnce) {
    EXPECT_EQ(calls.call("save_window_state", json::object()), ok(nullptr));
    // A maximized window's geometry is the screen's: none is recorded for "settings".
    EXPECT_EQ(file_text(),
              R"({"main":{"decorated":true,"fullscreen":false,"height":600,"maximized":false,)"
              R"("visible":true,"width":800,"x":100,"y":200},)"
              R"("settings":{"decorated":false,"fullscreen":false,"maximized":true,"visible":false}})");
}

// Bits add up: 1 is the size, and 3 = 1 + 2 adds the position. Naming a kind twice is the same as
// naming it once. 0 and an empty array select nothing but still leave an empty entry for the
// window, whereas null counts as flags not given and selects everything.
TEST_F(WindowStateCommands, KindsByBitsOrByNameRecordOnlyThose) {
    struct Case {
        const char* name;
        json flags;
        const char* main_entry;
    };
    const Case cases[] = {
        {"NoKinds", 0, "{}"},
        {"SizeBit", 1, R"({"height":600,"width":800})"},
        {"SizeAndPositionBits", 3, R"({"height":600,"width":800,"x":100,"y":200})"},
        {"MaximizedAndFullscreenBits", 4 | 32, R"({"fullscreen":false,"maximized":false})"},
        {"Names", json{"visible", "decorated", "visible"}, R"({"decorated":true,"visible":true})"},
        {"NoNames", json::array(), "{}"},
        {"NullIsEveryKind", nullptr,
         R"({"decorated":true,"fullscreen":false,"height":600,"maximized":false,"visible":true,"width":800,)"
         R"("x":100,"y":200})"},
    };
    for (const Case& c : cases) {
        // All cases share the fixture's home, and a plugin keeps what an earlier one left in the
        // file. Removing it before the next plugin is built stops one case's kinds from showing up
        // in the next.
        std::filesystem::remove(file());
        WindowStatePlugin fresh({.flags = 0});
        zs::testing::PluginCalls own{fresh, environment(home)};
        own.runtime().add_window("main");
        // The four booleans are left unset, so the expected values, such as decorated true and
        // maximized false, are those the fake gives a new window.
        own.runtime().windows().place_window("main",
                                             {.outer_position = zs::PhysicalPosition{100, 200},
                                              .inner_size = zs::PhysicalSize{800, 600},
                                              .maximized = std::nullopt,
                                              .fullscreen = std::nullopt,
                                              .decorated = std::nullopt,
                                              .visible = std::nullopt},
                                             nullptr);
        EXPECT_EQ(own.call("save_window_state", {{"flags", c.flags}}), ok(nullptr)) << c.name;
        EXPECT_EQ(file_text(), std::string(R"({"main":)") + c.main_entry + "}") << c.name;
    }
}

TEST_F(WindowStateCommands, RestorePutsTheSavedKindsBack) {
    ASSERT_EQ(calls.call("save_window_state", json::object()), ok(nullptr));
    // Every field differs from what was saved, so any kind that is restored, or wrongly left out,
    // shows in the checks below.
    place("main", {.outer_position = zs::PhysicalPosition{700, 50},
                   .inner_size = zs::PhysicalSize{300, 200},
                   .maximized = true,
                   .fullscreen = true,
                   .decorated = false,
                   .visible = false});

    // Restores two kinds only: size and visibility return to the saved values, while the position
    // stays at 700, 50 and the window stays maximized.
    EXPECT_EQ(calls.call("restore_state", {{"label", "main"}, {"flags", json{"size", "visible"}}}),
              ok(nullptr));
    EXPECT_EQ(window("main").inner_size, (zs::PhysicalSize{800, 600}));
    EXPECT_TRUE(window("main").visible);
    EXPECT_EQ(window("main").position, (zs::PhysicalPosition{700, 50}));
    EXPECT_TRUE(window("main").maximized);

    // No label: the calling window; no flags: every kind.
    EXPECT_EQ(calls.call("restore_state", json::object()), ok(nullptr));
    EXPECT_EQ(window("main").position, (zs::PhysicalPosition{100, 200}));
    EXPECT_FALSE(window("main").maximized);
    EXPECT_FALSE(window("main").fullscreen);
    EXPECT_TRUE(window("main").decorated);
}

// The saved 3000 x 2000 is first cut to the work area's 1920 x 1048. A window that fills the work
// area has only one place left, its corner at 0, 32, whatever x and y were saved.
TEST_F(WindowStateCommands, RestoreKeepsTheWindowOnTheMonitor) {
    ASSERT_TRUE(zs::fs::create_dir_all(file().parent_path()));
    // Written by hand after the plugin was set up, so the restore has to pick the file up when it
    // is called. The entry has no booleans, which is a valid entry.
    ASSERT_TRUE(zs::fs::write_file(file(), R"({"main":{"x":-9000,"y":5000,"width":3000,"height":2000}})"));
    EXPECT_EQ(calls.call("restore_state", {{"label", "main"}}), ok(nullptr));
    EXPECT_EQ(window("main").position, (zs::PhysicalPosition{0, 32}));
    EXPECT_EQ(window("main").inner_size, (zs::PhysicalSize{1920, 1048}));
}

// Having nothing to restore is a success, not a refusal, in both forms: first there is no file at
// all, then there is a file without an entry for the window.
TEST_F(WindowStateCommands, AWindowWithNothingSavedStaysAsItIs) {
    EXPECT_EQ(calls.call("restore_state", {{"label", "main"}}), ok(nullptr));
    ASSERT_EQ(calls.call("save_window_state", {{"flags", 1}}), ok(nullptr));
    calls.runtime().add_window("late");
    // Comes after add_window, so that adding "late" cannot count as an operation; what is left
    // must be the restore's doing, and that is nothing.
    calls.runtime().clear_operations();
    EXPECT_EQ(calls.call("restore_state", {{"label", "late"}}), ok(nullptr));
    EXPECT_EQ(calls.runtime().operations(), std::vector<std::string>{});
}

// Each refusal starts with the full command name and then names the argument at fault, so a page's
// author can find the mistake from the message alone.
TEST_F(WindowStateCommands, BadArgumentsAreReadableRefusals) {
    const std::string restore = "Command plugin:window-state|restore_state: ";
    const std::string save = "Command plugin:window-state|save_window_state: ";
    const std::string kinds =
        "must be one of 'size', 'position', 'maximized', 'visible', 'decorated', 'fullscreen'";
    struct Case {
        const char* command;
        json args;
        std::string message;
    };
    // The six kinds take the bits from 1 to 32, so 63 is all of them and 64 is the first number
    // refused. A kind name by itself is refused too; it has to be in an array. For array elements
    // the message gives the index from 0, so "colour" in second place is 'flags[1]'. `json{1}` is
    // an array holding 1, not the number 1. The label of one MiB must get the same short message,
    // without being echoed.
    const Case cases[] = {
        {"restore_state", {{"label", "nowhere"}}, restore + "argument 'label' names no window"},
        {"restore_state",
         {{"label", std::string(1024 * 1024, 'x')}},
         restore + "argument 'label' names no window"},
        {"restore_state", {{"label", 7}}, restore + "argument 'label' must be a string"},
        {"restore_state",
         {{"flags", 64}},
         restore + "argument 'flags' must be an integer from 0 to 63 or an array of kind names"},
        {"save_window_state",
         {{"flags", -1}},
         save + "argument 'flags' must be an integer from 0 to 63 or an array of kind names"},
        {"save_window_state",
         {{"flags", 1.5}},
         save + "argument 'flags' must be an integer from 0 to 63 or an array of kind names"},
        {"save_window_state",
         {{"flags", "size"}},
         save + "argument 'flags' must be an integer from 0 to 63 or an array of kind names"},
        {"save_window_state", {{"flags", json{"size", "colour"}}}, save + "argument 'flags[1]' " + kinds},
        {"save_window_state", {{"flags", json{1}}}, save + "argument 'flags[0]' " + kinds},
        {"save_window_state", json::array(), save + "arguments must be an object"},
    };
    // The arguments are cut to 80 characters in the failure output because one case carries a
    // label of a megabyte.
    for (const Case& c : cases)
        EXPECT_EQ(calls.call(c.command, c.args), rejected(c.message))
            << c.command << " " << c.args.dump().substr(0, 80);
    // A refusal must come before any effect: no refused save may have created the file, and no
    // refused restore may have touched a window.
    EXPECT_FALSE(std::filesystem::exists(file()));
    EXPECT_EQ(calls.runtime().operations(), std::vector<std::string>{});
}

// Tries two kinds of damage in turn, a wrong type inside valid JSON and a path that is no regular
// file, and then checks that saving recovers from it.
TEST_F(WindowStateCommands, ADamagedFileIsARefusalAndTheWindowStaysAsItIs) {
    ASSERT_TRUE(zs::fs::create_dir_all(file().parent_path()));
    ASSERT_TRUE(zs::fs::write_file(file(), R"({"main":{"x":"left","y":0}})"));
    EXPECT_EQ(calls.call("restore_state", {{"label", "main"}}),
              rejected("Command plugin:window-state|restore_state: cannot read the window state file " +
                       file().string() +
                       ": a window's 'x' is not an integer from -2147483648 to 2147483647"));

    // mkfifo fails when the path already exists, so the file from the first half has to go first.
    std::filesystem::remove(file());
    ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
    EXPECT_EQ(calls.call("restore_state", {{"label", "main"}}),
              rejected("Command plugin:window-state|restore_state: cannot read the window state file " +
                       file().string() + ": a FIFO, not a regular file"));
    // Checked before the save below, so it speaks for the two refused restores alone.
    EXPECT_EQ(calls.runtime().operations(), std::vector<std::string>{});

    // Saving replaces what cannot be read.
    EXPECT_EQ(calls.call("save_window_state", {{"flags", 0}}), ok(nullptr));
    EXPECT_EQ(file_text(), R"({"main":{},"settings":{}})");
}

// A later run keeps what an earlier one saved, writes it again at its exit, and restores from it.
TEST_F(WindowStateCommands, WhatARunSavedOutlivesTheNextRunsExit) {
    ASSERT_EQ(calls.call("save_window_state", {{"flags", json{"position"}}}), ok(nullptr));
    const std::string saved = file_text();

    // Stands for the next run: a second plugin with its own runtime but the same home, built after
    // the file was saved.
    WindowStatePlugin next({.flags = 0});
    zs::testing::PluginCalls later{next, environment(home)};
    // The later runtime has no windows yet, so everything written at this exit must come from what
    // the plugin loaded. Adding "main" before this call would let its current state hide a lost
    // entry.
    next.on_exit(later.runtime().handle());
    EXPECT_EQ(file_text(), saved);
    later.runtime().add_window("main");
    // With no label given, this applies to the calling window, "main" in the later runtime, which
    // is at 100, 200 only if the position survived the exit above.
    EXPECT_EQ(later.call("restore_state", json::object()), ok(nullptr));
    EXPECT_EQ(later.runtime().window("main")->position, (zs::PhysicalPosition{100, 200}));
}

// The damaged text has to be in place before the plugin is built, so that it is met at the start.
// Setup must still succeed, and since nothing could be loaded and no window exists, the exit
// writes an empty object over it.
TEST_F(WindowStateCommands, ADamagedFileAtStartIsNotFatalAndIsReplacedAtExit) {
    ASSERT_TRUE(zs::fs::create_dir_all(file().parent_path()));
    ASSERT_TRUE(zs::fs::write_file(file(), "{not json"));
    WindowStatePlugin next({.flags = 0});
    zs::testing::PluginCalls later{next, environment(home)};
    next.on_exit(later.runtime().handle());
    EXPECT_EQ(file_text(), "{}");
}

} // namespace
