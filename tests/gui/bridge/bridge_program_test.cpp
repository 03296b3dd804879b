// The real program: a page in its window "main" calls the program's own commands and the window service
// through the bridge, and a program whose bridge extension is missing or of another build does not start.

#include "loopback_server.hpp"
#include "program.hpp"
#include "support/temp_dir.hpp"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <glib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <system_error>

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

// A copy of the program in an installation of its own: <root>/bin/zelk-solen, its extension looked for in
// <root>/lib/zelk-solen/web-extension/.
class InstalledCopy {
public:
    InstalledCopy() {
        const std::filesystem::path built = ZS_PROGRAM;
        std::filesystem::create_directories(root.path() / "bin");
        std::error_code error;
        std::filesystem::create_hard_link(built, program(), error);
        if (error) // another file system
            std::filesystem::copy_file(built, program());
    }

    std::filesystem::path program() const { return root.path() / "bin" / "zelk-solen"; }
    std::filesystem::path extension_dir() const { return root.path() / "lib/zelk-solen/web-extension"; }

private:
    zs::testing::TempDir root;
};

// Names the program that zs::gui::Program starts while it lives.
class ChosenProgram {
public:
    explicit ChosenProgram(const std::filesystem::path& program) {
        const char* earlier = std::getenv("ZS_GUI_PROGRAM");
        if (earlier)
            m_earlier = earlier;
        ::setenv("ZS_GUI_PROGRAM", program.c_str(), 1);
    }
    ~ChosenProgram() {
        if (m_earlier)
            ::setenv("ZS_GUI_PROGRAM", m_earlier->c_str(), 1);
        else
            ::unsetenv("ZS_GUI_PROGRAM");
    }
    ChosenProgram(const ChosenProgram&) = delete;
    ChosenProgram& operator=(const ChosenProgram&) = delete;

private:
    std::optional<std::string> m_earlier;
};

TEST(BridgeProgram, AMissingOrForeignWebExtensionFailsStartUp) {
    struct Case {
        std::string name;
        std::function<std::filesystem::path(const InstalledCopy&)> install; // the extension, if any
        std::string message;
    };
    const std::vector<Case> cases = {
        {"missing", [](const InstalledCopy&) { return std::filesystem::path(); },
         "the command bridge's web extension is missing: "},
        {"of another build",
         [](const InstalledCopy& copy) {
             std::filesystem::create_directories(copy.extension_dir());
             const auto file = copy.extension_dir() / "libzs-web-extension.so";
             std::filesystem::copy_file(ZS_OTHER_BUILD_WEB_EXTENSION, file);
             return file;
         },
         "is of build other-build, not of this program's build "},
    };
    for (const Case& c : cases) {
        InstalledCopy copy;
        const std::filesystem::path extension = c.install(copy);
        zs::gui::TestHome home;
        ChosenProgram chosen(copy.program());
        zs::gui::Program program(home, "extension");
        EXPECT_EQ(program.wait(30s), 101) << c.name << ": " << program.errors();
        const std::string errors = program.errors();
        EXPECT_NE(errors.find(c.message), std::string::npos) << c.name << ": " << errors;
        const std::string named = extension.empty() ? copy.extension_dir().string() : extension.string();
        EXPECT_NE(errors.find(named), std::string::npos) << c.name << ": " << errors;
    }
}

} // namespace
