/*
 * Drives the tray's icon and menu handlers through a fake runtime and compares the operations it
 * records with the exact list expected. Setup installs the tray on the application, adds a hidden
 * main window and then empties the record, so each test sees only what its own events caused.
 * Cache clearing takes a second step: the menu event only queues a task, and the files change when
 * the test runs the queued tasks. The captured log tells failures that are reported from those
 * that pass silently.
 */
#include "tray_fixture.hpp"

#include "support/case_text.hpp"
#include "support/temp_dir.hpp"

#include <filesystem>

// How the event table's values show in gtest's listing, its failures and its case names. They live beside
// the enums so that gtest finds them.
namespace zs {

// There is no default branch, so compilers that warn about unhandled enumerators point here when a
// kind is added. The text also becomes part of the case names and must stay alphanumeric.
void PrintTo(TrayIconEvent::Kind kind, std::ostream* out) {
    switch (kind) {
    case TrayIconEvent::Kind::Click:
        *out << "Click";
        return;
    case TrayIconEvent::Kind::DoubleClick:
        *out << "DoubleClick";
        return;
    case TrayIconEvent::Kind::Enter:
        *out << "Enter";
        return;
    case TrayIconEvent::Kind::Move:
        *out << "Move";
        return;
    case TrayIconEvent::Kind::Leave:
        *out << "Leave";
        return;
    }
}

void PrintTo(MouseButton button, std::ostream* out) {
    switch (button) {
    case MouseButton::Left:
        *out << "Left";
        return;
    case MouseButton::Right:
        *out << "Right";
        return;
    case MouseButton::Middle:
        *out << "Middle";
        return;
    }
}

void PrintTo(MouseButtonState state, std::ostream* out) {
    *out << (state == MouseButtonState::Up ? "Up" : "Down");
}

} // namespace zs

namespace tray_test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Kind = zs::TrayIconEvent::Kind;
using zs::MouseButton;
using zs::MouseButtonState;

// The order matters, because the tests compare whole lists: show, then unminimize, then focus.
const std::vector<std::string> kReveal{"show main", "unminimize main", "focus main"};

class Handlers : public TrayFixture {
protected:
    void SetUp() override {
        TrayFixture::SetUp();
        // Must come before the id is read, since the first entry in the runtime's tray list is the
        // item installed here.
        ASSERT_TRUE(app::tray::setup_tray(app));
        tray_id = runtime->tray_ids().at(0);
        // Hidden at the start, so that a reveal shows as a change of visibility and not only as
        // recorded calls.
        runtime->add_window("main", /*visible=*/false);
        // Drops what the setup itself recorded, such as building the tray.
        runtime->clear_operations();
    }
    // Builds an event addressed to the installed tray item; a test for another item has to
    // overwrite the id.
    zs::TrayIconEvent click(MouseButton button, MouseButtonState state, Kind kind = Kind::Click) const {
        return zs::TrayIconEvent{.kind = kind, .id = tray_id, .button = button, .button_state = state};
    }

    std::string tray_id;
};

// The fixture already brings in gtest's test base, so only the parameter interface is added.
// Deriving from TestWithParam would bring that base in twice.
class IconEventTable : public Handlers,
                       public ::testing::WithParamInterface<std::tuple<Kind, MouseButton, MouseButtonState>> {
};

TEST_P(IconEventTable, OnlyALeftButtonReleaseRevealsMain) {
    const auto [kind, button, state] = GetParam();
    runtime->send_tray_event(click(button, state, kind));

    // Of the 5 x 3 x 2 = 30 combinations just one is true: Click, Left, Up. A DoubleClick with
    // Left and Up must do nothing, as the releases around it already reveal the window.
    const bool reveals = kind == Kind::Click && button == MouseButton::Left && state == MouseButtonState::Up;
    EXPECT_EQ(runtime->operations(), reveals ? kReveal : std::vector<std::string>{});
    EXPECT_EQ(runtime->is_window_visible("main"), reveals);
    EXPECT_THAT(logged(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(KindButtonState, IconEventTable,
                         ::testing::Combine(::testing::Values(Kind::Click, Kind::DoubleClick, Kind::Enter,
                                                              Kind::Move, Kind::Leave),
                                            ::testing::Values(MouseButton::Left, MouseButton::Right,
                                                              MouseButton::Middle),
                                            ::testing::Values(MouseButtonState::Up, MouseButtonState::Down)),
                         [](const auto& p) {
                             // PrintToString goes through the PrintTo overloads above, giving
                             // names such as ClickLeftUp.
                             return ::testing::PrintToString(std::get<0>(p.param)) +
                                    ::testing::PrintToString(std::get<1>(p.param)) +
                                    ::testing::PrintToString(std::get<2>(p.param));
                         });

// Sends a double click as two press and release pairs. The presses add nothing and each release
// adds three operations, so six are recorded.
TEST_F(Handlers, ReleaseRestoresAMinimizedHiddenMainAndADoubleClickRevealsTwice) {
    runtime->send_tray_event(click(MouseButton::Left, MouseButtonState::Down));
    runtime->send_tray_event(click(MouseButton::Left, MouseButtonState::Up));
    runtime->send_tray_event(click(MouseButton::Left, MouseButtonState::Down));
    runtime->send_tray_event(click(MouseButton::Left, MouseButtonState::Up));

    const auto* main = runtime->window("main");
    EXPECT_TRUE(main->visible);
    EXPECT_FALSE(main->minimized);
    EXPECT_TRUE(main->focused);
    EXPECT_THAT(runtime->operations(), ElementsAre("show main", "unminimize main", "focus main", "show main",
                                                   "unminimize main", "focus main"));
}

// The fake leaves a failed operation out of its record, so with show and unminimize failing only
// the focus remains. The empty log shows that these errors are dropped without a message.
TEST_F(Handlers, AFailingWindowOperationDoesNotStopTheNextOnes) {
    runtime->fail_next("show main", zs::Error::message("no"));
    runtime->fail_next("unminimize main", zs::Error::message("no"));
    runtime->send_tray_event(click(MouseButton::Left, MouseButtonState::Up));
    EXPECT_THAT(runtime->operations(), ElementsAre("focus main"));
    EXPECT_THAT(logged(), IsEmpty());
}

// Both ways of revealing the window, the icon and the "show" menu entry, must cope with its
// absence without an operation or a log record.
TEST_F(Handlers, WithoutMainNothingHappens) {
    runtime->remove_window("main");
    runtime->clear_operations();
    runtime->send_tray_event(click(MouseButton::Left, MouseButtonState::Up));
    runtime->send_menu_event("show");
    EXPECT_THAT(runtime->operations(), IsEmpty());
    EXPECT_THAT(logged(), IsEmpty());
}

TEST_F(Handlers, EventsOfAnotherStatusItemDoNotReachTheIconHandler) {
    // The second item uses the id "main", which is also the window's label, so the handler has to
    // tell items apart by their own id.
    auto declared = zs::TrayIconBuilder("main").build(app);
    ASSERT_TRUE(declared);
    runtime->clear_operations();
    auto event = click(MouseButton::Left, MouseButtonState::Up);
    // The helper filled in the installed item's id; replacing it makes this otherwise revealing
    // click belong to the other item.
    event.id = "main";
    runtime->send_tray_event(event);
    EXPECT_THAT(runtime->operations(), IsEmpty());
}

struct MenuCase {
    const char* name;
    std::string id;
    std::vector<std::string> operations;
};

// Ids are escaped because one of them contains a zero byte and others differ only by a blank.
void PrintTo(const MenuCase& c, std::ostream* out) {
    *out << c.name << ": id " << zs::testing::escaped(c.id);
}

class MenuEventTable : public Handlers, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(MenuEventTable, MatchesWholeIdsByteForByte) {
    runtime->send_menu_event(GetParam().id);
    EXPECT_EQ(runtime->operations(), GetParam().operations);
    EXPECT_THAT(logged(), IsEmpty());
}

// Near misses of the three known ids expect an empty list: other case, added blanks, a prefix, a
// longer id. The explicit length 5 in QuitWithNul keeps the zero byte; without it the string would
// stop at 4 characters and equal "quit".
INSTANTIATE_TEST_SUITE_P(
    Ids, MenuEventTable,
    ::testing::Values(MenuCase{"Show", "show", kReveal}, MenuCase{"Quit", "quit", {"exit 0"}},
                      MenuCase{"ClearCache", "clear_cache", {"spawn"}},
                      MenuCase{"QuitCapitalised", "Quit", {}}, MenuCase{"QuitTrailingBlank", "quit ", {}},
                      MenuCase{"QuitLeadingBlank", " quit", {}}, MenuCase{"ShowUpperCase", "SHOW", {}},
                      MenuCase{"ClearCachePrefix", "clear", {}},
                      MenuCase{"ClearCacheLonger", "clear_cache_all", {}},
                      MenuCase{"QuitWithNul", std::string("quit\0", 5), {}},
                      MenuCase{"Separator", "zs-1", {}}, MenuCase{"Empty", "", {}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Handlers, QuitOnlyAsksForTheExit) {
    runtime->send_menu_event("quit");
    EXPECT_EQ(runtime->exit_status(), 0);
    EXPECT_TRUE(runtime->window("main")) << "nothing else happens in the handler";
}

// When the exit request fails, the handler falls back to ending the process directly, still with
// status 0. The failed request is not recorded, so the fallback is the only operation.
TEST_F(Handlers, QuitThatCannotReachTheEventLoopLogsAndEndsTheProcessWithZero) {
    runtime->fail_next("exit", zs::Error::message("failed to send message to the event loop"));
    runtime->send_menu_event("quit");
    EXPECT_THAT(runtime->operations(), ElementsAre("end-process 0"));
    EXPECT_THAT(logged(),
                ::testing::MatchesRegex(
                    "\\[[0-9-]+\\]\\[[0-9:]+\\]\\[ERROR\\]\\[zs::app\\] failed to exit: failed to send "
                    "message to the event loop\n"));
}

TEST_F(Handlers, ASameIdFromAnotherMenuTakesTheSameAction) {
    // The handler is application-wide: any menu's "show" reveals main.
    auto other =
        zs::MenuItem::create(app, {.id = "show", .text = "Open", .enabled = true, .accelerator = {}});
    ASSERT_TRUE(other);
    runtime->clear_operations();
    // Only the id decides the action; which menu the item belongs to plays no part.
    runtime->send_menu_event(other->id());
    EXPECT_EQ(runtime->operations(), kReveal);
}

// Each event records a spawn and leaves a task pending, and the files stay until the tasks run.
// Clearing then empties the cache directory but keeps the directory itself. The second task finds
// it already empty, which is not an error.
TEST_F(Handlers, ClearCacheIsSpawnedNotRunAndEachEventGetsItsOwnTask) {
    fs::create_directories(webkit_cache() / "WebKitCache/Version 17");
    zs::testing::write_text(webkit_cache() / "WebKitCache/Version 17/blob", "x");
    runtime->send_menu_event("clear_cache");
    runtime->send_menu_event("clear_cache");

    EXPECT_THAT(runtime->operations(), ElementsAre("spawn", "spawn"));
    EXPECT_EQ(runtime->pending_tasks(), 2u);
    EXPECT_TRUE(fs::exists(webkit_cache() / "WebKitCache")) << "nothing is cleared on the main thread";

    EXPECT_EQ(runtime->run_tasks(), 2u);
    EXPECT_TRUE(fs::is_directory(webkit_cache()));
    EXPECT_TRUE(fs::is_empty(webkit_cache()));
    EXPECT_THAT(logged(), IsEmpty());
}

// A missing cache directory counts as nothing to clear: the task neither reports it nor creates
// it.
TEST_F(Handlers, ClearCacheWithoutTheCacheDirectoryLogsNothing) {
    runtime->send_menu_event("clear_cache");
    runtime->run_tasks();
    EXPECT_FALSE(fs::exists(webkit_cache()));
    EXPECT_THAT(logged(), IsEmpty());
}

TEST_F(Handlers, AFailedClearingWritesOneErrorRecordPerTask) {
    fs::create_directories(webkit_cache().parent_path());
    // A plain file in place of the directory makes the clearing fail with "Not a directory".
    zs::testing::write_text(webkit_cache(), "not a directory");
    runtime->send_menu_event("clear_cache");
    runtime->send_menu_event("clear_cache");
    runtime->run_tasks();
    // The part of a record that does not vary; the date and time before it are skipped by the
    // comparisons below.
    const std::string record =
        "[ERROR][app_lib::tray] Tray cache clear failed: Not a directory (os error 20)\n";
    const std::string log = logged();
    // Each record is 22 characters of date and time plus this text, so the exact total rules out a
    // third record. It also stops the test before substr could be given a position past the end.
    ASSERT_EQ(log.size(), 2 * (22 + record.size())) << log;
    EXPECT_EQ(log.substr(22, record.size()), record);
    // The second record starts at 22 + record.size(), and its fixed part 22 characters later.
    EXPECT_EQ(log.substr(22 + record.size() + 22), record);
}

// Calls the task directly on a separate runtime whose path environment is empty, so the cache path
// cannot be resolved. Unlike a missing directory, this is logged as an error.
TEST_F(TrayFixture, ClearCacheTaskWithoutAHomeLogsUnknownPath) {
    auto homeless = zs::testing::FakeRuntime::create(zs::PathEnvironment{});
    app::tray::clear_cache_task(homeless->handle());
    EXPECT_THAT(logged(),
                ::testing::EndsWith("[ERROR][app_lib::tray] Tray cache clear failed: unknown path\n"));
}

} // namespace
} // namespace tray_test
