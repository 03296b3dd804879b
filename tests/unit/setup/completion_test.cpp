/*
 * Checks how setup ends, either because its window is destroyed or because the completion command
 * is called. Both paths write "1" to the marker file and bring the main window forward, but they
 * differ when the marker can't be written. Closing a window is queued work in the fake runtime, so
 * the tests look at the state before and after run_posted, and the recorded operations show the
 * order of effects.
 */
#include "setup_fixture.hpp"

namespace setup_test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Kind = zs::WindowEvent::Kind;
using zs::testing::read_text;

// First launch: "main" hidden, the setup window open with its handler attached.
class Completion : public SetupFixture {
protected:
    // The queue is drained before the record is cleared, so the operations a test compares are its
    // own and not those of opening the setup window.
    void SetUp() override {
        runtime->add_window("main");
        ASSERT_TRUE(app::setup::show_setup_window(app));
        runtime->run_posted();
        runtime->clear_operations();
    }
};

TEST_F(Completion, OnlyDestructionCompletes) {
    for (Kind kind :
         {Kind::CloseRequested, Kind::Focused, Kind::Unfocused, Kind::Moved, Kind::Resized, Kind::Other})
        EXPECT_FALSE(runtime->send_window_event("setup", kind)) << "nothing vetoes the close";
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_THAT(runtime->operations(), IsEmpty());

    // Removal takes effect at once, without run_posted, so the marker and the main window can be
    // checked directly.
    runtime->remove_window("setup");
    EXPECT_EQ(read_text(marker), "1");
    EXPECT_THAT(runtime->operations(),
                ElementsAre("destroyed setup", "show main", "center main", "focus main"));
    EXPECT_TRUE(runtime->is_window_visible("main"));
}

TEST_F(Completion, CloseButtonOnTheFirstStepCompletes) {
    runtime->window_op("setup", zs::WindowOp::Close).value();
    EXPECT_FALSE(fs::exists(marker)) << "a close is queued";
    runtime->run_posted();
    EXPECT_EQ(read_text(marker), "1");
    EXPECT_EQ(runtime->window("setup"), nullptr);
    EXPECT_TRUE(runtime->is_window_visible("main"));
}

// The cause is what counts here: the same removal with AppExit leaves setup unfinished, so no
// marker is written and main stays hidden.
TEST_F(Completion, TeardownAtExitIsNoCompletion) {
    runtime->remove_window("setup", zs::WindowEvent::Cause::AppExit);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_THAT(runtime->operations(), ElementsAre("destroyed setup"));
    EXPECT_FALSE(runtime->is_window_visible("main"));
}

TEST_F(Completion, UnwritableMarkerStillBringsMainBack) {
    // A directory in the marker's place makes writing it as a file fail, even for root, which
    // ordinary permission bits would not stop.
    fs::create_directories(marker);
    runtime->remove_window("setup");
    EXPECT_TRUE(fs::is_directory(marker));
    EXPECT_THAT(runtime->operations(),
                ElementsAre("destroyed setup", "show main", "center main", "focus main"));
}

// The command writes the marker at once but leaves the window work to the queue. Destroying the
// window then triggers the handler as well, so main is shown, centred and focused twice, and the
// repeat must be harmless.
TEST_F(Completion, CommandAnswersBeforeTheWindowGoesThenTheHandlerRunsAgain) {
    ASSERT_TRUE(app::setup::setup_complete_setup(app));
    EXPECT_EQ(read_text(marker), "1");
    EXPECT_NE(runtime->window("setup"), nullptr) << "the close waits in the queue";
    EXPECT_THAT(runtime->operations(), IsEmpty()) << "main comes forward behind the close";

    runtime->run_posted();
    EXPECT_EQ(runtime->window("setup"), nullptr);
    EXPECT_THAT(runtime->operations(),
                ElementsAre("close setup", "destroyed setup", "show main", "center main", "focus main",
                            "show main", "center main", "focus main"));
    EXPECT_EQ(read_text(marker), "1");
}

// Unlike the handler, the command still has a window to keep: it writes the marker first and stops
// on failure, so setup stays open.
TEST_F(Completion, CommandThatCannotWriteTheMarkerDoesNothingElse) {
    fs::create_directories(marker);
    auto done = app::setup::setup_complete_setup(app);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message(), "Is a directory (os error 21)");
    runtime->run_posted();
    EXPECT_NE(runtime->window("setup"), nullptr);
    EXPECT_FALSE(runtime->is_window_visible("main"));
    EXPECT_THAT(runtime->operations(), IsEmpty());
}

TEST_F(SetupFixture, CommandWithoutSetupWindowRewritesTheMarkerAndRecentresMain) {
    runtime->add_window("main");
    fs::create_directories(data_dir);
    zs::testing::write_text(marker, "stale content");
    ASSERT_TRUE(app::setup::setup_complete_setup(app));
    EXPECT_EQ(read_text(marker), "1");
    // With no setup window to close there is nothing to wait for: the queue is empty and main has
    // already been brought forward.
    EXPECT_EQ(runtime->run_posted(), 0u);
    EXPECT_THAT(runtime->operations(), ElementsAre("show main", "center main", "focus main"));
}

TEST_F(SetupFixture, CommandWithoutHomeIsRejectedWithUnknownPath) {
    // The command must get this second runtime's handle; the fixture's own runtime does have a
    // home.
    auto runtime_without_home = homeless();
    runtime_without_home->add_window("main", false);
    runtime_without_home->add_window("setup");
    auto done = app::setup::setup_complete_setup(runtime_without_home->handle());
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message(), "unknown path");
    runtime_without_home->run_posted();
    EXPECT_NE(runtime_without_home->window("setup"), nullptr);
    EXPECT_FALSE(runtime_without_home->is_window_visible("main"));
}

TEST_F(SetupFixture, WithoutMainBothPathsStillWriteTheMarker) {
    ASSERT_TRUE(app::setup::show_setup_window(app));
    runtime->run_posted();
    ASSERT_TRUE(app::setup::setup_complete_setup(app));
    // Removes the file written by the command, so the "1" found below can only come from the work
    // run next.
    fs::remove(marker);
    runtime->run_posted(); // the close, then the handler
    EXPECT_EQ(read_text(marker), "1");
    EXPECT_THAT(runtime->operations(),
                ElementsAre("create setup", "attach setup", "close setup", "destroyed setup"));
}

} // namespace
} // namespace setup_test
