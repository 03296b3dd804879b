// The real program's main window: its title and size, closing (hides), a second launch (brings it back
// and ends with 0), and the orderly exit.

#include "loopback_server.hpp"
#include "program.hpp"
#include "x_display.hpp"

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using zs::gui::eventually;
using zs::gui::Program;
using zs::gui::TestHome;
using zs::gui::XDisplay;
using zs::gui::XWindowInfo;

constexpr const char* kTitle = "Zelk Solen | Business Communication Platform";

// Each test gets its own display connection and home. The programs are locals of the test body, so
// they are ended before the home they write to is removed.
class MainWindow : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(x.open()) << "these tests need an X display (xvfb-run)"; }

    // Waits until "main" of `program` is on screen (or, with viewable false, off it) and returns it.
    std::optional<XWindowInfo> main_window(Program& program, bool viewable = true) {
        return zs::gui::wait_for_window(x, program, kTitle, viewable);
    }

    XDisplay x;
    // Programs started with the same home share its HOME and runtime directory, which is how a
    // second launch can meet the first.
    TestHome home;
};

TEST_F(MainWindow, OpensCentredWithItsTitleAndAWebViewOf1366By860) {
    zs::gui::LoopbackServer server([](const zs::gui::HttpRequest&) {
        zs::gui::HttpResponse page;
        // The page measures itself and reports in the query, so the test learns the size of the
        // web view and not of the window around it.
        page.body = "<script>fetch('/size?' + innerWidth + 'x' + innerHeight)</script>";
        return page;
    });
    Program program(home, "main", {{"ZS_TEST_MAIN_URL", server.url("/")}});
    auto window = main_window(program);
    ASSERT_TRUE(window) << program.errors();
    EXPECT_EQ(window->width, 1366);
    EXPECT_GT(window->height, 860) << "the application menu bar sits above the web view";
    // One pixel of tolerance for halving odd differences. On a screen 1920 wide, x would be (1920
    // - 1366) / 2 = 277.
    EXPECT_NEAR(window->x, (x.screen_width() - window->width) / 2, 1);
    EXPECT_NEAR(window->y, (x.screen_height() - window->height) / 2, 1);
    // The prefix only finds the request; the size is checked by comparing the whole target.
    EXPECT_EQ(server.wait_for("/size").target, "/size?1366x860");
}

TEST_F(MainWindow, CloseHidesItAndASecondLaunchBringsItBackAndEndsWithZero) {
    Program first(home, "first");
    auto window = main_window(first);
    ASSERT_TRUE(window) << first.errors();

    x.request_close(window->id);
    ASSERT_TRUE(main_window(first, /*viewable=*/false)) << "closing must hide, not destroy";
    EXPECT_TRUE(first.running());

    // Arguments change nothing, however large or odd.
    Program second(home, "second", {}, {std::string(100000, 'x'), "\xff\xfe--", "zelksolen://open?x=1"});
    // Waited for first: once the second process has ended, the search below cannot miss a window
    // it might still have opened.
    EXPECT_EQ(second.wait(30s), 0) << second.errors();
    EXPECT_FALSE(x.find(second.pid(), kTitle)) << "a second launch opens no window";
    EXPECT_TRUE(main_window(first)) << "the second launch reveals main";
    EXPECT_TRUE(first.running());
}

// The window is hidden with one shortcut, brought back by another launch, then quit with the
// other. The id from the first showing is used throughout, which works because hiding keeps the
// same window.
TEST_F(MainWindow, CloseWindowShortcutHidesAndQuitShortcutExitsWithZero) {
    Program program(home, "keys");
    auto window = main_window(program);
    ASSERT_TRUE(window) << program.errors();

    x.send_key(window->id, "w", XDisplay::kControl);
    ASSERT_TRUE(main_window(program, /*viewable=*/false));

    // The hidden window has to be back on screen before it is sent the quit shortcut.
    Program again(home, "again");
    EXPECT_EQ(again.wait(30s), 0) << again.errors();
    ASSERT_TRUE(main_window(program));
    x.send_key(window->id, "q", XDisplay::kControl);
    EXPECT_EQ(program.wait(30s), 0) << program.errors();
    // Looked for only after the program has ended, since the file belongs to the work done on
    // exit.
    EXPECT_TRUE(std::filesystem::exists(home.app_data_dir() / ".window-state.json"));
}

// Takes the display and home from MainWindow and adds the signal number as its parameter.
class OrderlyExit : public MainWindow, public ::testing::WithParamInterface<int> {};

TEST_P(OrderlyExit, OnSignalEndsWithZeroAfterTheExitWork) {
    Program program(home, "signal");
    // Waiting for the window makes sure the signal meets a program that is up, not one still
    // starting.
    ASSERT_TRUE(main_window(program)) << program.errors();
    program.signal(GetParam());
    // Program::wait gives a negative number for death by a signal, -15 for SIGTERM, so 0 shows the
    // program caught the signal and ended by itself.
    EXPECT_EQ(program.wait(30s), 0) << program.errors();
    std::ifstream state(home.app_data_dir() / ".window-state.json");
    std::string content((std::istreambuf_iterator<char>(state)), {});
    // A missing file would read as "" and fail here too, so this checks both that the file was
    // written and that it holds an empty object.
    EXPECT_EQ(content, "{}");
}

// Named by hand, as the default names would be the bare indexes 0 and 1.
INSTANTIATE_TEST_SUITE_P(Signals, OrderlyExit, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& signal) {
                             return std::string(signal.param == SIGTERM ? "SIGTERM" : "SIGINT");
                         });

} // namespace
