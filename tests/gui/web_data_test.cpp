// What the program keeps for pages across restarts: cookies, and the answers to permission prompts.

#include "loopback_server.hpp"
#include "program.hpp"
#include "x_display.hpp"

#include <csignal>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using zs::gui::eventually;
using zs::gui::HttpRequest;
using zs::gui::HttpResponse;
using zs::gui::LoopbackServer;
using zs::gui::Program;
using zs::gui::TestHome;

constexpr const char* kTitle = "Zelk Solen | Business Communication Platform";

// Runs the program on `url` until the server has seen `until`, then ends it as logout would.
HttpRequest run_until(const TestHome& home, LoopbackServer& server, const std::string& url,
                      const std::string& until, const std::map<std::string, std::string>& env = {},
                      std::string* output = nullptr) {
    // A copy, so that the caller's map stays as it was and the page address is set over any entry
    // of the same name.
    auto environment = env;
    environment["ZS_TEST_MAIN_URL"] = url;
    Program program(home, "run", environment);
    HttpRequest seen = server.wait_for(until, 60s);
    // SIGTERM lets the program shut down by itself, and exit code 0 is required: what a test
    // expects to find in the next run has to be stored by then.
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(30s), 0) << program.errors();
    if (output)
        *output = program.output();
    return seen;
}

// Two runs share one home directory but no process, so the cookie in the second run's request can
// only come from what the first left on disk.
TEST(WebData, CookiesSetByAPageSurviveARestart) {
    TestHome home;
    LoopbackServer server([](const HttpRequest& request) {
        HttpResponse response;
        if (request.target == "/set") {
            // Max-Age makes this a persistent cookie; without it, it would be a session cookie,
            // which is not meant to outlast the browser.
            response.headers.emplace_back("Set-Cookie", "session=kept-across-restarts; Max-Age=3600; Path=/");
            response.body = "<script>fetch('/stored')</script>";
        } else if (request.target == "/check") {
            response.body = "<script>fetch('/checked')</script>";
        }
        return response;
    });
    // The page's script fetches /stored after the cookie is set, so this request shows that the
    // engine took the cookie before the restart is tested.
    HttpRequest stored = run_until(home, server, server.url("/set"), "/stored");
    ASSERT_EQ(stored.target, "/stored");
    ASSERT_EQ(stored.headers["cookie"], "session=kept-across-restarts");

    HttpRequest checked = run_until(home, server, server.url("/check"), "/checked");
    ASSERT_EQ(checked.target, "/checked");
    EXPECT_EQ(checked.headers["cookie"], "session=kept-across-restarts");
    EXPECT_TRUE(std::filesystem::exists(home.path() / ".local/share/WebKit/com.zelksolen.desktop"));
}

// Both runs load pages from the same server, so their origin is the same although their paths
// differ. The first answers "allow", the second is set to "deny", and a remembered grant is the
// only way for the second to report "granted".
TEST(WebData, NotificationAnswerIsAskedOnceAndRememberedForTheOrigin) {
    zs::gui::XDisplay x;
    ASSERT_TRUE(x.open()) << "this test needs an X display (xvfb-run)";
    TestHome home;
    // The whole page is one button: the engine asks for notifications only from a user's action.
    LoopbackServer server([](const HttpRequest& request) {
        // The page reports to paths below its own: /ask1 fetches /ask1/before with the permission
        // at load, then /ask1/after with the result of the request. Those two get the default
        // reply, with no page in it.
        HttpResponse response;
        if (request.target.find("/before") == std::string::npos &&
            request.target.find("/after") == std::string::npos)
            response.body =
                "<body style='margin:0'><button style='width:100vw;height:100vh' onclick=\""
                "Notification.requestPermission().then(p => fetch(location.pathname + '/after?' + p))"
                "\">ask</button><script>fetch(location.pathname + '/before?' + Notification.permission)"
                "</script></body>";
        return response;
    });
    struct Answers {
        std::string before, after, output;
    };
    // Each call is a whole run of the program in the shared home. A different page name per call
    // keeps the requests of the two runs apart.
    auto ask = [&](const std::string& page, const char* answer) {
        Answers answers;
        Program program(
            home, page,
            {{"ZS_TEST_MAIN_URL", server.url("/" + page)}, {"ZS_TEST_PERMISSION_ANSWER", answer}});
        answers.before = server.wait_for("/" + page + "/before", 60s).target;
        std::optional<zs::gui::XWindowInfo> window;
        EXPECT_TRUE(eventually([&] { return (window = x.find(program.pid(), kTitle)) && window->viewable; }));
        if (window)
            eventually([&] {
                // An early click may land before the page can take it, so the click is repeated,
                // with up to 1 s of waiting after each, until the page reports an answer.
                x.click(window->id, window->width / 2, window->height / 2);
                answers.after = server.wait_for("/" + page + "/after", 1s).target;
                return !answers.after.empty();
            });
        program.signal(SIGTERM);
        EXPECT_EQ(program.wait(30s), 0) << program.errors();
        answers.output = program.output();
        return answers;
    };

    Answers first = ask("ask1", "allow");
    EXPECT_EQ(first.before, "/ask1/before?default");
    EXPECT_EQ(first.after, "/ask1/after?granted");
    EXPECT_NE(first.output.find("permission prompt: " + server.url("") + " wants to show notifications."),
              std::string::npos)
        << first.output;

    // This run would answer "deny" if it asked: it must not ask, and the page starts out granted.
    Answers second = ask("ask2", "deny");
    // "granted" already at load, before any click, shows that the answer was restored and not
    // given anew.
    EXPECT_EQ(second.before, "/ask2/before?granted");
    EXPECT_EQ(second.after, "/ask2/after?granted");
    EXPECT_EQ(second.output.find("permission prompt:"), std::string::npos) << second.output;
}

} // namespace
