/*
 * Runs the setup hook over the fake runtime and compares the recorded operations, in order, with
 * what was expected. The table rows and the tray failure test pass their own SetupSteps, while the
 * last two tests let the hook use the program's steps. The hook only queues some of its work, so a
 * test calls run_posted before it looks at the operations and run_tasks to let the spawned
 * clearing task run; a check made earlier would miss their effects.
 */
#include "app/lib/setup_hook.hpp"

#include "platform/core/logger.hpp"
#include "platform/services/window/window_handle.hpp"
#include "support/fake_runtime.hpp"

#include <gtest/gtest.h>

namespace {

using zs::testing::FakeRuntime;

// One row: the first three flags set the scene and the rest is what must hold after the hook. The
// rows list their values by position, so the order of the fields matters.
struct Outcome {
    const char* name;
    bool setup_complete;
    bool main_exists;
    bool setup_window_fails;
    // After the hook.
    bool main_visible;
    bool setup_window_open;
    std::vector<std::string> operations;
};

void PrintTo(const Outcome& c, std::ostream* out) {
    *out << c.name;
}

class SetupHookOutcomes : public ::testing::TestWithParam<Outcome> {};

TEST_P(SetupHookOutcomes, LeaveTheWindowsAsTheTableSays) {
    const Outcome& row = GetParam();
    auto fake = FakeRuntime::create();
    // Rows without a main window must still spawn the clearing task, but neither centre nor attach
    // anything.
    if (row.main_exists)
        fake->add_window("main");
    int clearing_tasks = 0;
    app::lib::SetupSteps steps{
        .setup_tray = [](const zs::AppHandle&) -> zs::Result<void> { return {}; },
        .auto_clear_task = [&](zs::AppHandle) { ++clearing_tasks; },
        .is_setup_complete = [&](const zs::AppHandle&) { return row.setup_complete; },
        .show_setup_window = [&](const zs::AppHandle& app) -> zs::Result<void> {
            // The failure comes before any window is made, so those rows have no "create setup"
            // among their operations.
            if (row.setup_window_fails)
                return zs::fail_message("Permission denied (os error 13)");
            zs::WindowConfig setup;
            setup.label = "setup";
            (void)zs::create_window(app, setup);
            return {};
        },
    };

    ::testing::internal::CaptureStdout();
    auto result = app::lib::setup_hook(fake->handle(), steps);
    // Log records must reach standard output before the capture ends, or the search below could
    // miss them.
    zs::log::flush();
    const std::string logged = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(result);
    const std::string record =
        "[ERROR][app_lib] Failed to show setup window: Permission denied (os error 13)";
    // Checks both directions: the record must be there when the setup window failed and must not
    // be there otherwise.
    EXPECT_EQ(logged.find(record) != std::string::npos, row.setup_window_fails) << logged;
    // The handler attachment is queued, as it is on the real runtime.
    fake->run_posted();
    EXPECT_EQ(fake->operations(), row.operations);
    EXPECT_EQ(fake->is_window_visible("main"), row.main_visible);
    EXPECT_EQ(fake->has_window("setup"), row.setup_window_open);
    // In every row the clearing task was spawned once and runs.
    EXPECT_EQ(fake->run_tasks(), 1u);
    EXPECT_EQ(clearing_tasks, 1);
    if (row.main_exists) {
        // Sending a close request shows that the attached handler works: true comes back and the
        // window ends up hidden, as it already was in the row FirstRunWithMain.
        EXPECT_TRUE(fake->send_window_event("main", zs::WindowEvent::Kind::CloseRequested));
        EXPECT_FALSE(fake->is_window_visible("main"));
    }
}

// Take FirstRunSetupFails: main is hidden in favour of the setup window, that window fails, and
// main is shown again, so the user is not left with no window at all.
INSTANTIATE_TEST_SUITE_P(
    Rows, SetupHookOutcomes,
    ::testing::Values(
        Outcome{"CompleteWithMain", true, true, false, true, false, {"spawn", "center main", "attach main"}},
        Outcome{"FirstRunWithMain",
                false,
                true,
                false,
                false,
                true,
                {"spawn", "center main", "hide main", "create setup", "attach main"}},
        Outcome{"FirstRunSetupFails",
                false,
                true,
                true,
                true,
                false,
                {"spawn", "center main", "hide main", "show main", "attach main"}},
        Outcome{"CompleteWithoutMain", true, false, false, false, false, {"spawn"}},
        Outcome{"FirstRunWithoutMain", false, false, false, false, true, {"spawn", "create setup"}},
        Outcome{"FirstRunWithoutMainSetupFails", false, false, true, false, false, {"spawn"}}),
    [](const ::testing::TestParamInfo<Outcome>& row) { return std::string(row.param.name); });

TEST(SetupHook, TrayFailureIsReturnedBeforeAnythingElse) {
    auto fake = FakeRuntime::create();
    fake->add_window("main");
    // Set by the is_setup_complete step, so it stays false only if the hook returned before
    // asking.
    bool asked = false;
    app::lib::SetupSteps steps{
        .setup_tray = [](const zs::AppHandle&) -> zs::Result<void> {
            return zs::fail_message("no status area");
        },
        .auto_clear_task = [](zs::AppHandle) {},
        .is_setup_complete = [&](const zs::AppHandle&) { return asked = true; },
        .show_setup_window = [](const zs::AppHandle&) -> zs::Result<void> { return {}; },
    };
    auto result = app::lib::setup_hook(fake->handle(), steps);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "no status area");
    fake->run_posted();
    EXPECT_TRUE(fake->operations().empty());
    EXPECT_FALSE(asked);
    EXPECT_TRUE(fake->is_window_visible("main"));
}

TEST(SetupHook, ProgramStepsCountSetupCompleteWithoutADataDirectory) {
    auto fake = FakeRuntime::create(); // no home: the data directory cannot be resolved
    fake->add_window("main");
    ASSERT_TRUE(app::lib::setup_hook(fake->handle()));
    fake->run_posted();
    ASSERT_EQ(fake->tray_ids().size(), 1u) << "the program's tray comes first";
    EXPECT_EQ(fake->operations(),
              (std::vector<std::string>{"create-item show", "create-item clear_cache", "create-item quit",
                                        "create-separator", "create-separator", "create-menu",
                                        "build-tray " + fake->tray_ids()[0], "spawn", "center main",
                                        "attach main"}));
    EXPECT_TRUE(fake->is_window_visible("main"));
}

TEST(SetupHook, ProgramStepsStartTheClearingTaskWithItsFirstCheckAMinuteLater) {
    using namespace std::chrono_literals;
    auto fake = FakeRuntime::create();
    fake->add_window("main");
    ASSERT_TRUE(app::lib::setup_hook(fake->handle()));
    EXPECT_EQ(fake->run_tasks(), 1u);
    using Delays = std::vector<std::chrono::steady_clock::duration>;
    EXPECT_EQ(fake->timer_delays(), Delays{60s});
    // The check finds no data directory and waits another minute: the task goes on.
    fake->fire_timers();
    EXPECT_EQ(fake->run_tasks(), 1u);
    // The list keeps timers that have fired, so the second wait makes it two entries.
    EXPECT_EQ(fake->timer_delays(), (Delays{60s, 60s}));
    // The clearing task waits again after its check instead of finishing, so what is pending is
    // dropped by hand.
    fake->drop_pending();
}

} // namespace
