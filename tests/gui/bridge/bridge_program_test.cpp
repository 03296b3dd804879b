// The real program: a page in its window "main" calls the program's own commands and the window service
// through the bridge.

#include "loopback_server.hpp"
#include "program.hpp"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <glib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <regex>

namespace {

using namespace std::chrono_literals;

// Calls each command in turn and reports the settled answers to the server as a JSON array.
constexpr const char* kCallingPage = R"(<script>
const call = (command) => window.__ZS_INTERNALS__.invoke(command, {}).then(
  (v) => 'ok ' + JSON.stringify(v), (e) => 'error ' + JSON.stringify(e));
(async () => {
  const answers = [];
  for (const command of ['show_main_window', 'get_cache_size', 'setup_check_autostart', 'GET_CACHE_SIZE'])
    answers.push(await call(command));
  answers.push(typeof window.__ZS__);
  await fetch('/report?' + encodeURIComponent(JSON.stringify(answers)));
})();
</script>)";

TEST(BridgeProgram, APageInMainCallsTheProgramsCommands) {
    zs::gui::TestHome home;
    std::filesystem::create_directories(home.app_data_dir());
    std::ofstream(home.app_data_dir() / "setup-complete") << "1"; // so "main" is shown, not the setup window
    zs::gui::LoopbackServer server([](const zs::gui::HttpRequest&) {
        zs::gui::HttpResponse page;
        page.body = kCallingPage;
        return page;
    });
    const std::string url = server.localhost_url("/page");
    zs::gui::Program program(home, "bridge", {{"ZS_TEST_MAIN_URL", url}});
    zs::gui::HttpRequest report = server.wait_for("/report", 60s);
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(30s), 0) << program.errors();
    ASSERT_FALSE(report.target.empty()) << program.errors();

    char* query = g_uri_unescape_string(report.target.substr(report.target.find('?') + 1).c_str(), nullptr);
    auto answers = nlohmann::json::parse(query ? query : "", nullptr, false);
    g_free(query);
    ASSERT_TRUE(answers.is_array() && answers.size() == 5) << report.target;
    EXPECT_EQ(answers[0], "ok null");
    std::smatch size;
    const std::string cache_size = answers[1];
    ASSERT_TRUE(std::regex_match(
        cache_size, size,
        std::regex(R"(ok \{"app_data_bytes":(\d+),"app_cache_bytes":(\d+),"total_bytes":(\d+)\})")))
        << cache_size;
    EXPECT_GE(std::stoull(size[1]), 1u); // at least the first-run marker
    EXPECT_EQ(std::stoull(size[3]), std::stoull(size[1]) + std::stoull(size[2]));
    EXPECT_EQ(answers[2], "ok false");
    EXPECT_EQ(answers[3], R"(error "Command GET_CACHE_SIZE not allowed by ACL")");
    EXPECT_EQ(answers[4], "undefined");
}

// Closes its own window, waits until it is hidden, and reports what the window service says before and after
// the program's own command brings it back. The page answering at all shows the window was kept.
constexpr const char* kClosingPage = R"(<script>
const call = (command) => window.__ZS_INTERNALS__.invoke(command, {}).then(
  (v) => 'ok ' + JSON.stringify(v), (e) => 'error ' + JSON.stringify(e));
const shown = (visible) => new Promise((resolve) => {
  const check = () => { if ((document.visibilityState === 'visible') === visible) resolve(); };
  document.addEventListener('visibilitychange', check);
  check();
});
(async () => {
  await shown(true);
  const answers = [await call('plugin:window|close')];
  await shown(false);
  answers.push(await call('plugin:window|is_visible'));
  answers.push(await call('show_main_window'));
  await shown(true);
  answers.push(await call('plugin:window|is_visible'));
  await fetch('/report?' + encodeURIComponent(JSON.stringify(answers)));
})();
</script>)";

TEST(BridgeProgram, CloseFromThePageHidesMainAndKeepsIt) {
    zs::gui::TestHome home;
    zs::gui::LoopbackServer server([](const zs::gui::HttpRequest&) {
        zs::gui::HttpResponse page;
        page.body = kClosingPage;
        return page;
    });
    zs::gui::Program program(home, "close", {{"ZS_TEST_MAIN_URL", server.localhost_url("/page")}});
    zs::gui::HttpRequest report = server.wait_for("/report", 60s);
    EXPECT_TRUE(program.running()) << program.errors();
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(30s), 0) << program.errors();
    ASSERT_FALSE(report.target.empty()) << program.errors();

    char* query = g_uri_unescape_string(report.target.substr(report.target.find('?') + 1).c_str(), nullptr);
    auto answers = nlohmann::json::parse(query ? query : "", nullptr, false);
    g_free(query);
    EXPECT_EQ(answers, nlohmann::json({"ok null", "ok false", "ok null", "ok true"})) << report.target;
}

} // namespace
