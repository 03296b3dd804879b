// A window whose web process dies (killed with SIGKILL, as a crash or the out-of-memory killer ends it):
// its page comes back, a few times in quick succession; past that the window shows an error page whose
// retry brings the page back.

#include "loopback_server.hpp"
#include "program_on_display.hpp"
#include "setup/page_control.hpp"
#include "web_processes.hpp"
#include "x_display.hpp"

#include <atomic>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using zs::gui::eventually;
using zs::gui::PageControl;
using zs::gui::Program;

constexpr const char* kTitle = "Zelk Solen | Business Communication Platform";
// The two messages differ right after "crashed", so counting one never counts the other.
constexpr const char* kReloaded =
    "[WARN][zs::webview] the web process of window `main` crashed: loading its page again";
constexpr const char* kGaveUp = "[WARN][zs::webview] the web process of window `main` crashed after 3 "
                                "reloads within 60 s: showing an error page";

// The server numbers the page loads, and a test waits for a given number before it kills. This
// ties each kill to one load, so that a process about to be replaced is not counted twice.
class WebProcess : public zs::gui::ProgramOnDisplay {
protected:
    // Raised in the server's handler and read by the test, hence atomic. It is declared before the
    // server, so it outlives the handler that uses it.
    std::atomic<int> loads{0};
    // Each load of the page says which one it is: /up/1, /up/2, ...
    zs::gui::LoopbackServer server{[this](const zs::gui::HttpRequest& request) {
        zs::gui::HttpResponse response;
        // Only "/" counts as a load. The page's own reports get an empty 204, and other requests,
        // such as one for an icon, get 404.
        if (request.target != "/") {
            response.status = request.target.starts_with("/up/") ? 204 : 404;
            return response;
        }
        response.body = "<!DOCTYPE html><title>Inbox</title><script>fetch('/up/" + std::to_string(++loads) +
                        "')</script>";
        return response;
    }};

    // Kills main's web process (the program's only page) once the page has loaded for the `load`th time.
    void kill_after_load(Program& program, int load) {
        // The report comes from the page's script, so its arrival shows that the new web process
        // is running the page.
        ASSERT_EQ(server.wait_for("/up/" + std::to_string(load)).target, "/up/" + std::to_string(load))
            << program.errors();
        ASSERT_GE(zs::gui::kill_web_processes(program.pid()), 1u) << "no web process to kill";
    }
};

TEST_F(WebProcess, AKilledWebProcessBringsThePageBackAndIsLogged) {
    Program program(home, "killed", {{"ZS_TEST_MAIN_URL", server.url("/")}, {"ZS_TEST_CONTROL", socket()}});
    ASSERT_TRUE(zs::gui::wait_for_window(x, program, kTitle)) << program.errors();

    ASSERT_NO_FATAL_FAILURE(kill_after_load(program, 1));
    EXPECT_EQ(server.wait_for("/up/2").target, "/up/2") << "the page is loaded again";
    PageControl page(x, program.pid(), socket(), "main", kTitle);
    EXPECT_TRUE(eventually([&] { return page.run("location.href") == server.url("/"); }))
        << page.last_error();
    // The log line may reach the captured output later than the page returns, so it is waited for.
    EXPECT_TRUE(eventually([&] { return program.output().find(kReloaded) != std::string::npos; }, 5s))
        << program.output();
    EXPECT_EQ(program.output().find(server.url("/")), std::string::npos)
        << "the page's address is not logged";
    EXPECT_TRUE(program.running());
}

TEST_F(WebProcess, PastThreeQuickReloadsAnErrorPageOffersARetryThatBringsThePageBack) {
    Program program(home, "crashing", {{"ZS_TEST_MAIN_URL", server.url("/")}, {"ZS_TEST_CONTROL", socket()}});
    ASSERT_TRUE(zs::gui::wait_for_window(x, program, kTitle)) << program.errors();
    // The ends of loads 1, 2 and 3 each bring a reload, giving loads 2, 3 and 4. The end of load 4
    // is past the limit and brings the error page. A fatal failure in the helper leaves only the
    // helper, so the macro is needed to stop the test here.
    for (int load = 1; load <= 4; ++load)
        ASSERT_NO_FATAL_FAILURE(kill_after_load(program, load));

    PageControl page(x, program.pid(), socket(), "main", kTitle);
    ASSERT_TRUE(eventually([&] {
        return page.run("[document.title, document.querySelector('h1').textContent]") ==
               nlohmann::json({"The page stopped working \u2014 Zelk Solen", "The page stopped working"});
    })) << page.last_error();
    // Checked once the error page is up: a fourth reload would have raised the count to 5.
    EXPECT_EQ(loads, 4) << "the fourth end is not reloaded";
    EXPECT_EQ(page.run("location.origin"), "null") << "the error page has no origin a grant could name";
    const std::string output = program.output();
    EXPECT_EQ(zs::gui::occurrences(output, kReloaded), 3u) << output;
    EXPECT_EQ(zs::gui::occurrences(output, kGaveUp), 1u) << output;

    // The click is made by script inside the error page, so this also needs that page to have a
    // working web process.
    ASSERT_TRUE(page.run("document.getElementById('retry').click()")) << page.last_error();
    // The server never saw the error page, so the retry is load 5.
    EXPECT_EQ(server.wait_for("/up/5").target, "/up/5") << "Try Again loads the page again";
    EXPECT_TRUE(eventually([&] { return page.run("location.href") == server.url("/"); }))
        << page.last_error();
}

} // namespace
