// The process plugin in the real program: the page ends it with a status of its own choosing, or starts
// it again, each after the orderly exit work (the window-state file is written, the log flushed).

#include "loopback_server.hpp"
#include "program.hpp"
#include "web_processes.hpp"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <glib.h>
#include <gtest/gtest.h>
#include <sstream>

namespace {

using namespace std::chrono_literals;
using zs::gui::eventually;

// The query of a report, decoded.
std::string reported(const zs::gui::HttpRequest& request) {
    const auto query = request.target.find('?');
    if (query == std::string::npos)
        return "";
    char* text = g_uri_unescape_string(request.target.substr(query + 1).c_str(), nullptr);
    std::string decoded = text ? text : "";
    g_free(text);
    return decoded;
}

std::string command_line(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

constexpr const char* kSettle =
    "const settle = (key, args) => window.__ZS_INTERNALS__.invoke(key, args).then("
    "(v) => 'ok ' + JSON.stringify(v), (e) => 'error ' + JSON.stringify(e));";

TEST(ProcessProgram, ThePageEndsTheProgramWithItsStatusAfterTheExitWork) {
    zs::gui::TestHome home;
    zs::gui::LoopbackServer server([](const zs::gui::HttpRequest&) {
        zs::gui::HttpResponse page;
        page.body = std::string("<script>") + kSettle + R"(
(async () => {
  const refused = await settle('plugin:process|exit', { code: 256 });
  await fetch('/refused?' + encodeURIComponent(refused));
  await settle('plugin:process|exit', { code: 7 });
})();
</script>)";
        return page;
    });
    zs::gui::Program program(home, "exit", {{"ZS_TEST_MAIN_URL", server.localhost_url("/")}});
    EXPECT_EQ(reported(server.wait_for("/refused", 60s)),
              R"(error "Command plugin:process|exit: argument 'code' must be an integer from 0 to 255")")
        << program.errors();
    EXPECT_EQ(program.wait(30s), 7) << program.errors();
    EXPECT_TRUE(std::filesystem::exists(home.app_data_dir() / ".window-state.json")) << "the exit work ran";
    EXPECT_NE(program.output().find("[INFO][zs::process] the page ends the program with status 7"),
              std::string::npos)
        << program.output();
}

TEST(ProcessProgram, RestartRunsTheSameProgramAgainInPlaceOfTheOldOne) {
    zs::gui::TestHome home;
    std::atomic<int> loads{0};
    // The first page asks for the restart only once the test has looked at the first program: /go is
    // answered when `go` is set.
    std::atomic<bool> go{false};
    // The first load asks for the restart; the next shows that the new program serves the page.
    zs::gui::LoopbackServer server([&](const zs::gui::HttpRequest& request) {
        zs::gui::HttpResponse page;
        if (request.target == "/go") {
            go.wait(false);
            return page;
        }
        if (request.target != "/") {
            page.status = 404;
            return page;
        }
        const int load = ++loads;
        page.body = std::string("<script>") + kSettle + "const load = " + std::to_string(load) + ";" + R"(
(async () => {
  const served = await settle('get_cache_size', {});
  await fetch('/loaded/' + load + '?' + encodeURIComponent(served.slice(0, 3)));
  if (load === 1) {
    await fetch('/go');
    await settle('plugin:process|restart', {});
  }
})();
</script>)";
        return page;
    });
    struct Release {
        std::atomic<bool>& go;
        void operator()() {
            go = true;
            go.notify_all();
        }
        ~Release() { (*this)(); } // the server is never left waiting, whatever fails
    } release{go};
    const std::vector<std::string> args{"--first", "two words"};
    zs::gui::Program program(home, "restart", {{"ZS_TEST_MAIN_URL", server.localhost_url("/")}}, args);
    ASSERT_EQ(reported(server.wait_for("/loaded/1", 60s)), "ok ") << program.errors();
    const std::string started_with = command_line(program.pid());
    std::vector<pid_t> old_web_processes;
    ASSERT_TRUE(
        eventually([&] { return !(old_web_processes = zs::gui::web_processes(program.pid())).empty(); }));
    EXPECT_FALSE(std::filesystem::exists(home.app_data_dir() / ".window-state.json"));
    release();

    EXPECT_EQ(reported(server.wait_for("/loaded/2", 60s)), "ok ") << program.errors();
    ASSERT_TRUE(program.running()) << program.errors();
    EXPECT_EQ(command_line(program.pid()), started_with) << "the same program file, with the same arguments";
    EXPECT_TRUE(std::filesystem::exists(home.app_data_dir() / ".window-state.json")) << "the exit work ran";
    EXPECT_TRUE(eventually([&] {
        const std::vector<pid_t> now = zs::gui::web_processes(program.pid());
        return std::none_of(old_web_processes.begin(), old_web_processes.end(),
                            [&](pid_t old) { return std::find(now.begin(), now.end(), old) != now.end(); });
    })) << "the old program's web processes are gone";
    // The new program did not start them, yet it is their parent: nobody else can reap them.
    EXPECT_TRUE(eventually([&] { return zs::gui::zombie_children(program.pid()).empty(); }))
        << "no zombie is left of the old program's children";
    EXPECT_NE(program.output().find("[INFO][zs::process] the page starts the program again"),
              std::string::npos);

    // The new program holds the single-instance rendezvous: a later launch hands over to it.
    zs::gui::Program later(home, "later");
    EXPECT_EQ(later.wait(30s), 0) << later.errors();
    EXPECT_TRUE(program.running());
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(30s), 0) << program.errors();
}

} // namespace
