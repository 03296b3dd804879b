// "main" whose page cannot load (nothing listens where it points): it shows the program's own error page,
// light or dark as the desktop's theme is, with "Try Again" focused, and Enter loads the page again.
// Screenshots of it land in the build directory for a person to look at.

#include "loopback_server.hpp"
#include "program_on_display.hpp"
#include "setup/page_control.hpp"
#include "tray_xembed.hpp"
#include "x_display.hpp"

#include <gtest/gtest.h>

namespace {

using zs::gui::eventually;
using zs::gui::PageControl;
using zs::gui::Program;

constexpr const char* kTitle = "Zelk Solen | Business Communication Platform";
constexpr const char* kCouldNotLoad = "[WARN][zs::webview] window `main` could not load its page";

struct Theme {
    const char* name;
    const char* gtk_theme;
    const char* background; // of the error page's body
};

void PrintTo(const Theme& theme, std::ostream* out) {
    *out << theme.name;
}

class LoadError : public zs::gui::ProgramOnDisplay, public ::testing::WithParamInterface<Theme> {};

TEST_P(LoadError, MainShowsOurErrorPageWhoseFocusedTryAgainLoadsAgain) {
    std::string address; // a port nothing listens on any more: every load is refused
    {
        zs::gui::LoopbackServer gone{[](const zs::gui::HttpRequest&) { return zs::gui::HttpResponse{}; }};
        address = gone.url("/app/login?token=secret");
    }
    Program program(
        home, std::string("offline-") + GetParam().name,
        {{"ZS_TEST_MAIN_URL", address}, {"ZS_TEST_CONTROL", socket()}, {"GTK_THEME", GetParam().gtk_theme}});
    auto window = zs::gui::wait_for_window(x, program, kTitle);
    ASSERT_TRUE(window) << program.errors();

    PageControl page(x, program.pid(), socket(), "main", kTitle);
    const char* shown =
        "[document.title, document.querySelector('.product').textContent,"
        " document.querySelector('h1').textContent, document.querySelector('.host').textContent,"
        " document.activeElement.id, getComputedStyle(document.body).backgroundColor]";
    const nlohmann::json expected = {"Can\u2019t connect \u2014 Zelk Solen",
                                     "Zelk Solen",
                                     "Can\u2019t connect",
                                     "127.0.0.1",
                                     "retry",
                                     GetParam().background};
    ASSERT_TRUE(eventually([&] { return page.run(shown) == expected; }))
        << page.last_error() << " " << page.run(shown).value_or(nullptr).dump();
    EXPECT_FALSE(page.run("document.body.textContent.includes('secret')").value_or(true))
        << "only the host is shown";
    EXPECT_EQ(page.run("location.origin"), "null") << "the error page has no origin a grant could name";
    EXPECT_TRUE(
        zs::gui::save_screen(std::string(ZS_SCREENSHOT_DIR) + "/main-offline-" + GetParam().name + ".png"));
    EXPECT_EQ(zs::gui::occurrences(program.output(), kCouldNotLoad), 1u) << program.output();
    EXPECT_EQ(program.output().find("secret"), std::string::npos) << "the address is not logged";

    // Enter on the focused retry loads the page again, which fails again and shows the page again.
    ASSERT_TRUE(page.run("document.documentElement.dataset.seen = 'yes'"));
    x.send_key(window->id, "Return", 0);
    EXPECT_TRUE(eventually([&] { return zs::gui::occurrences(program.output(), kCouldNotLoad) == 2; }))
        << program.output();
    EXPECT_TRUE(eventually([&] {
        return page.run("[document.documentElement.dataset.seen ?? 'fresh', document.activeElement.id]") ==
               nlohmann::json({"fresh", "retry"});
    })) << page.last_error();
    EXPECT_TRUE(program.running());
}

INSTANTIATE_TEST_SUITE_P(Themes, LoadError,
                         ::testing::Values(Theme{"light", "Adwaita", "rgb(245, 245, 247)"},
                                           Theme{"dark", "Adwaita:dark", "rgb(29, 29, 31)"}),
                         [](const ::testing::TestParamInfo<Theme>& param) {
                             return std::string(param.param.name);
                         });

} // namespace
