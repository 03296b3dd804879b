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
    zs::gui::HttpRequest report = server.wait_for("/report", 60s);
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(30s), 0) << program.errors();
    ASSERT_FALSE(report.target.empty()) << program.errors();

    char* answer = g_uri_unescape_string(report.target.substr(report.target.find('?') + 1).c_str(), nullptr);
    EXPECT_EQ(std::string(answer ? answer : ""), R"(ok ["zelksolen://open/doc?id=7","zelksolen:join"])");
    g_free(answer);
}

} // namespace
