// First run of the real program: the setup window instead of "main", its page clicked through to the end,
// closing it, its page brought back after its web process is killed, a failing setup window, and quitting
// while it is open.

#include "../program_on_display.hpp"
#include "../screenshot.hpp"
#include "../web_processes.hpp"
#include "../x_display.hpp"
#include "page_control.hpp"

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zs::gui::eventually;
using zs::gui::PageControl;
using zs::gui::Program;
using zs::gui::screenshot;
using zs::gui::XDisplay;
using zs::gui::XWindowInfo;

constexpr const char* kSetupTitle = "Zelk Solen \u2014 Setup";
constexpr const char* kMainTitle = "Zelk Solen | Business Communication Platform";
constexpr const char* kNoMarker = "(no marker)";

std::string read_file(const fs::path& path, std::string missing = {}) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return missing;
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

class FirstRun : public zs::gui::ProgramOnDisplay {
protected:
    void SetUp() override {
        ProgramOnDisplay::SetUp();
        // A new account: the program has no data yet.
        fs::remove_all(home.app_data_dir());
    }

    // The environment of a launch called `name`: its own control socket; permission prompts answered with
    // `answer`; the engine's mock microphone, since the virtual display has no sound devices.
    std::map<std::string, std::string> env(const std::string& name, const char* answer = "allow") const {
        return {{"ZS_TEST_CONTROL", socket(name)},
                {"ZS_TEST_PERMISSION_ANSWER", answer},
                {"ZS_TEST_MOCK_CAPTURE", "1"}};
    }

    std::optional<XWindowInfo> window(Program& program, const char* title, bool viewable = true) {
        return zs::gui::wait_for_window(x, program, title, viewable);
    }

    bool gone(Program& program, const char* title) {
        return eventually([&] { return !x.find(program.pid(), title); });
    }

    std::string marker() const { return read_file(home.app_data_dir() / "setup-complete", kNoMarker); }

    void expect_centred(const XWindowInfo& window) {
        EXPECT_NEAR(window.x, (x.screen_width() - window.width) / 2, 1) << window.title;
        EXPECT_NEAR(window.y, (x.screen_height() - window.height) / 2, 1) << window.title;
    }
};

// What the page shows is asserted and saved on screen: these run alone on the display (see CMakeLists.txt).
class OnScreen : public FirstRun {};

TEST_F(OnScreen, ShowsTheSetupWindowAloneCentredWithItsTitleAndAFixedSize) {
    Program program(home, "fresh", env("fresh"));
    auto setup = window(program, kSetupTitle);
    ASSERT_TRUE(setup) << program.errors();
    auto main = x.find(program.pid(), kMainTitle);
    ASSERT_TRUE(main) << "main exists, hidden";
    EXPECT_FALSE(main->viewable);

    PageControl page(x, program.pid(), socket("fresh"), "setup", kSetupTitle);
    EXPECT_TRUE(eventually([&] { return page.text("stepLabel") == "Step 1 of 5"; })) << page.last_error();
    // The web view is the whole window: the application menu bar is main's alone.
    EXPECT_EQ(page.run("[innerWidth, innerHeight]"), nlohmann::json({520, 580}));
    EXPECT_EQ(setup->width, 520);
    EXPECT_EQ(setup->height, 580) << "no menu bar above the page";
    auto limits = x.size_limits(setup->id);
    ASSERT_TRUE(limits) << "a window of fixed size sets its limits";
    EXPECT_EQ(limits->min_width, setup->width);
    EXPECT_EQ(limits->max_width, setup->width);
    EXPECT_EQ(limits->min_height, setup->height);
    EXPECT_EQ(limits->max_height, setup->height);
    expect_centred(*setup);
    EXPECT_EQ(marker(), kNoMarker) << "showing the window completes nothing";

    // Offline the logo fails to load, which still completes the document.
    EXPECT_TRUE(eventually([&] { return page.run("document.readyState") == "complete"; }));
    screenshot(setup->id, "setup-window.png");
}

// How the page reads after each permission answer.
struct Answer {
    const char* answer;
    const char* notifications_badge;
    const char* microphone_badge;
    const char* notifications_hint; // empty: hidden
    const char* microphone_hint;
    const char* permission_summary; // "Enabled" or "Skipped"
};

void PrintTo(const Answer& answer, std::ostream* out) {
    *out << answer.answer;
}

class ClickThrough : public OnScreen, public ::testing::WithParamInterface<Answer> {};

TEST_P(ClickThrough, GetStartedClosesTheWindowCompletesSetupAndShowsMain) {
    const Answer& expected = GetParam();
    Program program(home, "walk", env("walk", expected.answer));
    auto setup = window(program, kSetupTitle);
    ASSERT_TRUE(setup) << program.errors();
    PageControl page(x, program.pid(), socket("walk"), "setup", kSetupTitle);
    auto shows = [&](const char* id, const std::string& text) {
        return eventually([&] { return page.text(id) == text; }, 10s);
    };
    auto hint = [&](const char* id) {
        auto shown = page.run("(e => e.hidden ? '' : e.textContent)(document.getElementById('" +
                              std::string(id) + "'))");
        return shown ? shown->get<std::string>() : std::string("?");
    };
    // The setup page's script has run once its document is parsed (the view starts out on a blank page).
    ASSERT_TRUE(eventually([&] {
        return page.run("location.protocol === 'file:' && document.readyState !== 'loading'") == true;
    })) << page.last_error();
    ASSERT_EQ(page.text("stepLabel"), "Step 1 of 5");

    ASSERT_TRUE(page.click("nextBtn"));
    ASSERT_TRUE(shows("stepTitle", "Notifications"));
    ASSERT_TRUE(page.click("notifBtn"));
    EXPECT_TRUE(shows("notifBadge", expected.notifications_badge)) << page.text("notifBadge").value_or("?");
    EXPECT_EQ(hint("notifHint"), expected.notifications_hint);

    ASSERT_TRUE(page.click("nextBtn"));
    ASSERT_TRUE(shows("stepTitle", "Microphone"));
    ASSERT_TRUE(page.click("micBtn"));
    EXPECT_TRUE(shows("micBadge", expected.microphone_badge)) << page.text("micBadge").value_or("?");
    EXPECT_EQ(hint("micHint"), expected.microphone_hint);

    ASSERT_TRUE(page.click("nextBtn"));
    ASSERT_TRUE(shows("stepTitle", "Launch at Login"));
    ASSERT_TRUE(page.click("autostartCheck"));
    EXPECT_TRUE(
        eventually([&] { return page.run("document.getElementById('autostartCheck').checked") == true; }));

    ASSERT_TRUE(page.click("nextBtn"));
    ASSERT_TRUE(shows("stepTitle", "All Set"));
    EXPECT_EQ(page.text("nextBtn"), "Get Started");
    const std::string permission = expected.permission_summary;
    EXPECT_EQ(
        page.run("Array.from(document.querySelectorAll('#summaryList .summary-item'), r => r.textContent)"),
        nlohmann::json({"Notifications" + permission, "Microphone" + permission, "Launch at LoginEnabled"}));
    // The progress bar has grown to the full track.
    EXPECT_TRUE(eventually([&] {
        return page.run("(b => getComputedStyle(b).width === getComputedStyle(b.parentNode).width)"
                        "(document.getElementById('progressBar'))") == true;
    }));
    screenshot(setup->id, std::string("setup-summary-") + expected.answer + ".png");

    // Both requests went through the program's prompt, which names the program for its own page.
    const std::string output = program.output();
    EXPECT_NE(output.find("permission prompt: Zelk Solen wants to show notifications."), std::string::npos)
        << output;
    EXPECT_NE(output.find("permission prompt: Zelk Solen wants to use your microphone."), std::string::npos)
        << output;
    EXPECT_EQ(marker(), kNoMarker);

    ASSERT_TRUE(page.click("nextBtn"));
    EXPECT_TRUE(gone(program, kSetupTitle)) << "Get Started closes the setup window";
    EXPECT_EQ(marker(), "1");
    auto main = window(program, kMainTitle);
    ASSERT_TRUE(main) << program.errors();
    expect_centred(*main);
    EXPECT_TRUE(program.running());
    // The switch only records the choice: launch at login itself is left alone.
    EXPECT_FALSE(fs::exists(home.path() / ".config/autostart"));
}

INSTANTIATE_TEST_SUITE_P(Answers, ClickThrough,
                         ::testing::Values(Answer{"allow", "Enabled", "Allowed", "", "", "Enabled"},
                                           Answer{"deny", "Denied", "Denied", "Enable in system settings.",
                                                  "Enable microphone in system settings.", "Skipped"}),
                         [](const ::testing::TestParamInfo<Answer>& param) {
                             return std::string(param.param.answer);
                         });

TEST_F(FirstRun, CloseButtonOnTheFirstStepCompletesSetupAndTheNextLaunchSkipsIt) {
    {
        Program first(home, "first", env("first"));
        auto setup = window(first, kSetupTitle);
        ASSERT_TRUE(setup) << first.errors();
        x.request_close(setup->id);
        EXPECT_TRUE(gone(first, kSetupTitle));
        EXPECT_EQ(marker(), "1");
        EXPECT_TRUE(window(first, kMainTitle)) << first.errors();
        first.signal(SIGTERM);
        ASSERT_EQ(first.wait(30s), 0) << first.errors();
    }

    // A launch that showed the setup window would write its page again.
    fs::remove(home.app_data_dir() / "_setup.html");
    Program second(home, "second", env("second"));
    ASSERT_TRUE(window(second, kMainTitle)) << second.errors();
    EXPECT_FALSE(x.find(second.pid(), kSetupTitle));
    EXPECT_FALSE(fs::exists(home.app_data_dir() / "_setup.html"));
}

TEST_F(FirstRun, CloseWindowShortcutClosesTheSetupWindowWithoutAMenuBar) {
    Program program(home, "keys", env("keys"));
    auto setup = window(program, kSetupTitle);
    ASSERT_TRUE(setup) << program.errors();
    x.send_key(setup->id, "w", XDisplay::kControl);
    EXPECT_TRUE(gone(program, kSetupTitle));
    EXPECT_EQ(marker(), "1");
    EXPECT_TRUE(window(program, kMainTitle)) << program.errors();
}

// The setup page is a file: page, which a link from an error page could not reach: its retry is the
// window's own.
TEST_F(FirstRun, TheSetupPageComesBackWhenItsWebProcessIsKilledAndItsErrorPageRetries) {
    Program program(home, "killed", env("killed"));
    ASSERT_TRUE(window(program, kSetupTitle)) << program.errors();
    PageControl page(x, program.pid(), socket("killed"), "setup", kSetupTitle);
    // A mark in the document tells a page loaded again from the one that was there.
    auto fresh_setup_page = [&] {
        return eventually([&] {
            return page.run("window.mark === undefined && location.protocol === 'file:' &&"
                            " document.getElementById('stepLabel')?.textContent") == "Step 1 of 5";
        });
    };
    ASSERT_TRUE(fresh_setup_page()) << page.last_error();
    for (int round = 1; round <= 3; ++round) {
        ASSERT_TRUE(page.run("window.mark = 1")) << page.last_error();
        ASSERT_GE(zs::gui::kill_web_processes(program.pid()), 1u);
        ASSERT_TRUE(fresh_setup_page()) << "round " << round << ": " << page.last_error();
    }

    ASSERT_TRUE(page.run("window.mark = 1")) << page.last_error();
    ASSERT_GE(zs::gui::kill_web_processes(program.pid()), 1u);
    ASSERT_TRUE(eventually([&] {
        return page.run("document.title") == "The page stopped working \u2014 Zelk Solen";
    })) << page.last_error();
    ASSERT_TRUE(page.run("document.getElementById('retry').click()")) << page.last_error();
    EXPECT_TRUE(fresh_setup_page()) << page.last_error();
    EXPECT_TRUE(x.find(program.pid(), kSetupTitle)) << "the setup window stayed";
    EXPECT_EQ(marker(), kNoMarker);
}

TEST_F(FirstRun, AFailingSetupWindowIsLoggedAndMainIsShown) {
    fs::create_directories(home.app_data_dir() / "_setup.html");
    Program program(home, "failing", env("failing"));
    ASSERT_TRUE(window(program, kMainTitle)) << program.errors();
    EXPECT_FALSE(x.find(program.pid(), kSetupTitle));

    const std::string line = "[ERROR][app_lib] Failed to show setup window: Is a directory (os error 21)\n";
    EXPECT_TRUE(eventually([&] { return program.output().find(line) != std::string::npos; }, 5s))
        << program.output();
    const fs::path log = home.path() / ".local/state/com.zelksolen.desktop/zelk-solen.log";
    EXPECT_TRUE(eventually([&] { return read_file(log).find(line) != std::string::npos; }, 5s))
        << read_file(log);
    EXPECT_EQ(marker(), kNoMarker);
}

TEST_F(FirstRun, QuittingWhileTheSetupWindowIsOpenDoesNotCompleteSetup) {
    {
        Program first(home, "quit", env("quit"));
        ASSERT_TRUE(window(first, kSetupTitle)) << first.errors();
        first.signal(SIGTERM);
        ASSERT_EQ(first.wait(30s), 0) << first.errors();
    }
    EXPECT_EQ(marker(), kNoMarker);

    Program again(home, "again", env("again"));
    EXPECT_TRUE(window(again, kSetupTitle)) << "setup is offered again";
}

} // namespace
