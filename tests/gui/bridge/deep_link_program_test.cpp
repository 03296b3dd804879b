// The real program started with links among its arguments: the page in "main" asks which links this run
// was started with, through the bridge, and gets the program's links only.

#include "loopback_server.hpp"
#include "program.hpp"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <glib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;

// Each test starts the program as a process of its own, points it at a page on a loopback server
// and reads back what the page learned. The page has no direct way to hand the test a value, so
// its script puts the bridge's answer, percent-encoded, into the query of a further request, and
// the test waits for that request and decodes it. The first test needs one process; the second
// runs two with the same home and environment, one after the page of the other has begun to
// listen.
constexpr const char* kAskingPage = R"(<script>
window.__ZS_INTERNALS__.invoke('plugin:deep-link|get_current', {}).then(
  (v) => 'ok ' + JSON.stringify(v), (e) => 'error ' + JSON.stringify(e))
  .then((answer) => fetch('/report?' + encodeURIComponent(answer)));
</script>)";

TEST(DeepLinkProgram, GetCurrentAnswersTheLinksTheProgramWasStartedWith) {
    zs::gui::TestHome home;
    std::filesystem::create_directories(home.app_data_dir());
    std::ofstream(home.app_data_dir() / "setup-complete") << "1";
    zs::gui::LoopbackServer server([](const zs::gui::HttpRequest&) {
        zs::gui::HttpResponse page;
        page.body = kAskingPage;
        return page;
    });
    zs::gui::Program program(home, "deep-link", {{"ZS_TEST_MAIN_URL", server.localhost_url("/page")}},
                             {"--flag", "ZelkSolen://open/doc?id=7", "https://zelksolen.com/",
                              "zelksolen:", "zelksolen:a\nb", "zelksolen:join"});
    // An empty target means that no report came. It is asserted only after the program was told to
    // end and waited for, so the exit status is checked either way.
    zs::gui::HttpRequest report = server.wait_for("/report", 60s);
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(30s), 0) << program.errors();
    ASSERT_FALSE(report.target.empty()) << program.errors();

    // What follows the '?' is decoded into a new string, or null if an escape is malformed. Null
    // is compared as empty text, because a std::string can't be built from it.
    char* answer = g_uri_unescape_string(report.target.substr(report.target.find('?') + 1).c_str(), nullptr);
    EXPECT_EQ(std::string(answer ? answer : ""), R"(ok ["zelksolen://open/doc?id=7","zelksolen:join"])");
    g_free(answer);
}

// Listens to the links of later launches and reports each, once it listens.
constexpr const char* kListeningPage = R"(<script>
const handler = window.__ZS_INTERNALS__.transformCallback(
  (e) => fetch('/heard?' + encodeURIComponent(e.event + ' ' + JSON.stringify(e.payload))));
window.__ZS_INTERNALS__.invoke('plugin:event|listen', { event: 'zs:deep-link:open', handler })
  .then(() => fetch('/listening'));
</script>)";

TEST(DeepLinkProgram, ALinkOfASecondLaunchReachesThePagesListenerAndTheFirstKeepsRunning) {
    zs::gui::TestHome home;
    std::filesystem::create_directories(home.app_data_dir());
    std::ofstream(home.app_data_dir() / "setup-complete") << "1";
    zs::gui::LoopbackServer server([](const zs::gui::HttpRequest&) {
        zs::gui::HttpResponse page;
        page.body = kListeningPage;
        return page;
    });
    const std::map<std::string, std::string> env{{"ZS_TEST_MAIN_URL", server.localhost_url("/page")}};
    zs::gui::Program first(home, "deep-link-first", env);
    // The page sends this request only once its listen call has succeeded. A second launch before
    // that could deliver its link with no listener there.
    ASSERT_FALSE(server.wait_for("/listening", 60s).target.empty()) << first.errors();

    zs::gui::Program second(home, "deep-link-second", env, {"--flag", "zelksolen://open/chat?id=9"});
    // No signal is sent to the second launch: it has to end by itself, with status 0.
    EXPECT_EQ(second.wait(30s), 0) << second.errors();
    zs::gui::HttpRequest heard = server.wait_for("/heard", 60s);
    ASSERT_FALSE(heard.target.empty()) << first.errors();
    char* text = g_uri_unescape_string(heard.target.substr(heard.target.find('?') + 1).c_str(), nullptr);
    EXPECT_EQ(std::string(text ? text : ""), R"(zs:deep-link:open ["zelksolen://open/chat?id=9"])");
    g_free(text);

    // A wait of 0ms only asks whether the process has ended, and no value means it still runs.
    EXPECT_FALSE(first.wait(0ms).has_value()) << "the first instance ended";
    first.signal(SIGTERM);
    EXPECT_EQ(first.wait(30s), 0) << first.errors();
}

} // namespace
