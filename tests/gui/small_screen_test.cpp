// The real program on a screen smaller than main's minimum (1366 x 768, run by its own xvfb-run): main
// opens whole on screen, menu bar included.

#include "loopback_server.hpp"
#include "program.hpp"
#include "x_display.hpp"

#include <cstdio>
#include <gtest/gtest.h>

namespace {

constexpr const char* kTitle = "Zelk Solen | Business Communication Platform";

TEST(SmallScreen, MainKeepsItsMinimumWidthAndFitsItsHeightToTheScreen) {
    zs::gui::XDisplay x;
    ASSERT_TRUE(x.open()) << "this test needs an X display";
    // The checks below use fixed numbers, so another screen size stops the test before anything is
    // launched.
    ASSERT_EQ(x.screen_width(), 1366) << "run under xvfb-run -s \"-screen 0 1366x768x24\"";
    ASSERT_EQ(x.screen_height(), 768) << "run under xvfb-run -s \"-screen 0 1366x768x24\"";
    // The page measures its own view and reports it in a request target such as "/size?1366x740".
    zs::gui::LoopbackServer server([](const zs::gui::HttpRequest&) {
        zs::gui::HttpResponse page;
        page.body = "<script>fetch('/size?' + innerWidth + 'x' + innerHeight)</script>";
        return page;
    });
    zs::gui::TestHome home;
    // Declared after the server, whose address it needs at launch, the program is also destroyed
    // first, so the server outlives it.
    zs::gui::Program program(home, "small", {{"ZS_TEST_MAIN_URL", server.url("/")}});
    auto window = zs::gui::wait_for_window(x, program, kTitle);
    ASSERT_TRUE(window) << program.errors();

    EXPECT_EQ(window->x, 0);
    EXPECT_EQ(window->y, 0) << "the menu bar at the top is on screen";
    EXPECT_EQ(window->width, 1366);
    EXPECT_EQ(window->height, 768) << "the window opens at the work area's size";
    int width = 0;
    int height = 0;
    const std::string target = server.wait_for("/size").target;
    // Both numbers must be read; an empty or different target fails here, before the zeros could
    // be compared.
    ASSERT_EQ(std::sscanf(target.c_str(), "/size?%dx%d", &width, &height), 2) << target;
    EXPECT_EQ(width, 1366);
    // Together the two bounds accept heights from 701 to 767, which leaves the menu bar 1 to 67
    // pixels.
    EXPECT_LT(height, 768) << "the menu bar is above the web view";
    EXPECT_GT(height, 700) << "only the menu bar is taken from the web view";
}

} // namespace
