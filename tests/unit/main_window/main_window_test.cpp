/*
 * Drives the main window's handlers against a fake runtime that records window operations as text,
 * such as "show main". A test adds windows, calls a handler through the fake's handle, runs
 * whatever was posted to the main thread, and then compares the recorded operations or the
 * window's visibility. The calls must come in that order, because queued work changes nothing
 * until run_posted is called.
 */
#include "app/main_window/main_window.hpp"

#include "platform/services/window/window_handle.hpp"
#include "support/fake_runtime.hpp"

#include <gtest/gtest.h>
#include <thread>

namespace {

using zs::testing::FakeRuntime;
using Ops = std::vector<std::string>;

TEST(RevealMainWindow, ShowsUnminimizesAndFocusesInThatOrder) {
    auto fake = FakeRuntime::create();
    fake->add_window("main", /*visible=*/false);
    // There is no run_posted here: on the thread that created the runtime, the operations must be
    // recorded by the time the call returns.
    app::main_window::reveal_main_window(fake->handle());
    EXPECT_EQ(fake->operations(), (Ops{"show main", "unminimize main", "focus main"}));
    EXPECT_TRUE(fake->is_window_visible("main"));
}

TEST(RevealMainWindow, WithoutMainDoesNothing) {
    auto fake = FakeRuntime::create();
    fake->add_window("setup");
    app::main_window::reveal_main_window(fake->handle());
    // Draining the queue first makes sure the reveal was not merely put off.
    fake->run_posted();
    EXPECT_TRUE(fake->operations().empty());
}

TEST(MainWindowEvent, CloseRequestIsPreventedAndHides) {
    auto fake = FakeRuntime::create();
    fake->add_window("main");
    auto main = *zs::get_window(fake->handle(), "main");
    ASSERT_TRUE(main.on_window_event(
        [main](zs::WindowEvent& e) { app::main_window::handle_main_window_event(main, e); }));
    fake->run_posted();

    // Through the window's own close operation (queued, like the menu's Close Window).
    ASSERT_TRUE(main.close());
    // close() only queues the request, so it is during this call that the handler sees it and
    // hides the window instead.
    fake->run_posted();
    ASSERT_TRUE(fake->has_window("main"));
    EXPECT_FALSE(fake->is_window_visible("main"));

    // Every other event leaves it alone.
    ASSERT_TRUE(main.show());
    for (auto kind :
         {zs::WindowEvent::Kind::Focused, zs::WindowEvent::Kind::Unfocused, zs::WindowEvent::Kind::Moved,
          zs::WindowEvent::Kind::Resized, zs::WindowEvent::Kind::Other})
        EXPECT_FALSE(fake->send_window_event("main", kind));
    EXPECT_TRUE(fake->is_window_visible("main"));
}

struct RunEventCase {
    const char* name;
    zs::RunEvent event;
    bool reveals;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RunEventCase; failures then print the name rather than raw bytes.
void PrintTo(const RunEventCase& c, std::ostream* out) {
    *out << c.name;
}

class RunEvents : public ::testing::TestWithParam<RunEventCase> {};

TEST_P(RunEvents, OnlyReopenWithNothingVisibleRevealsMain) {
    auto fake = FakeRuntime::create();
    fake->add_window("main", /*visible=*/false);
    app::main_window::handle_run_event(fake->handle(), GetParam().event);
    fake->run_posted();
    const Ops reveal{"show main", "unminimize main", "focus main"};
    EXPECT_EQ(fake->operations(), GetParam().reveals ? reveal : Ops{});
    // No run event makes the handler ask for an exit or anything else of the application.
    EXPECT_FALSE(fake->exit_status());
}

using Kind = zs::RunEvent::Kind;
// The row names become part of the test names, so they must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Events, RunEvents,
    ::testing::Values(
        RunEventCase{"ReopenNothingVisible", {.kind = Kind::Reopen, .has_visible_windows = false}, true},
        RunEventCase{"ReopenSomethingVisible", {.kind = Kind::Reopen, .has_visible_windows = true}, false},
        RunEventCase{"Ready", {.kind = Kind::Ready}, false},
        RunEventCase{"ExitRequested", {.kind = Kind::ExitRequested}, false},
        RunEventCase{"Exit", {.kind = Kind::Exit}, false},
        RunEventCase{"Other", {.kind = Kind::Other}, false}),
    [](const ::testing::TestParamInfo<RunEventCase>& row) { return std::string(row.param.name); });

TEST(SecondInstance, FromAnotherThreadPostsTheRevealInOrder) {
    auto fake = FakeRuntime::create();
    fake->add_window("main", /*visible=*/false);
    std::thread pool_worker([app = fake->handle()] {
        // The explicit length keeps the NUL inside the argument: four bytes, where a plain literal
        // would stop after the first.
        app::main_window::handle_second_instance(app, {"--flag", std::string("\xff\x00zz", 4)},
                                                 "/nonexistent");
    });
    // Joining first means the fake's records are read only after the worker has finished with
    // them.
    pool_worker.join();
    // Nothing happened on the worker itself: the three requests wait for the main thread.
    EXPECT_TRUE(fake->operations().empty());
    EXPECT_EQ(fake->run_posted(), 3u);
    EXPECT_EQ(fake->operations(), (Ops{"show main", "unminimize main", "focus main"}));
}

} // namespace
