// The shell plugin's open in the real program: the desktop's default handler for the scheme (here a
// recorder the test installs as the user's default for web, mail, phone and file addresses) gets the page's
// address; addresses of any other kind are refused and never reach a handler.

#include "loopback_server.hpp"
#include "program.hpp"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::set<std::string> lines_of(const fs::path& path) {
    std::ifstream in(path);
    std::set<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.insert(line);
    return lines;
}

// The recorder as the user's default handler, in the test's home: a desktop entry whose program appends
// the address it is given to `record`.
void install_recorder(const zs::gui::TestHome& home, const fs::path& record) {
    const fs::path program = home.path() / "record-address";
    std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record.string() << "'\n";
    fs::permissions(program, fs::perms::owner_all);
    fs::create_directories(home.path() / ".local/share/applications");
    std::ofstream(home.path() / ".local/share/applications/zs-test-recorder.desktop")
        << "[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\nExec=" << program.string()
        << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;"
           "x-scheme-handler/tel;x-scheme-handler/file;text/plain;\n";
    fs::create_directories(home.path() / ".config");
    std::ofstream defaults(home.path() / ".config/mimeapps.list");
    defaults << "[Default Applications]\n";
    for (const char* type : {"x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto",
                             "x-scheme-handler/tel", "x-scheme-handler/file", "text/plain"})
        defaults << type << "=zs-test-recorder.desktop\n";
}

TEST(ShellOpenProgram, TheDefaultHandlerGetsWebAndMailAddressesAndNothingElse) {
    zs::gui::TestHome home;
    const fs::path record = home.path() / "opened";
    install_recorder(home, record);
    // The refused ones first: had any been handed on, its line would be there before the last two.
    zs::gui::LoopbackServer server([](const zs::gui::HttpRequest&) {
        zs::gui::HttpResponse page;
        page.body = R"(<script>
(async () => {
  const answers = [];
  for (const path of ['file:///etc/passwd', 'javascript:alert(1)', 'https://example.com/\nfile:///etc/passwd',
                      'https://example.com/a b?q=1', 'mailto:ada@example.com'])
    answers.push(await window.__ZS_INTERNALS__.invoke('plugin:shell|open', { path }).then(
      (v) => 'ok ' + JSON.stringify(v), (e) => 'error ' + JSON.stringify(e)));
  await fetch('/report?' + encodeURIComponent(JSON.stringify(answers)));
})();
</script>)";
        return page;
    });
    zs::gui::Program program(home, "open", {{"ZS_TEST_MAIN_URL", server.localhost_url("/")}});
    const zs::gui::HttpRequest report = server.wait_for("/report", 60s);
    ASSERT_FALSE(report.target.empty()) << program.errors();
    char* query = g_uri_unescape_string(report.target.substr(report.target.find('?') + 1).c_str(), nullptr);
    const auto answers = nlohmann::json::parse(query ? query : "", nullptr, false);
    g_free(query);

    const std::string refused = "error \"Command plugin:shell|open: argument 'path' must ";
    EXPECT_EQ(answers,
              nlohmann::json::array(
                  {refused + "be an http, https, mailto or tel address (the scheme 'file' is not opened)\"",
                   refused + "be an http, https, mailto or tel address (the scheme 'javascript' is not "
                             "opened)\"",
                   refused + "not hold control characters\"", "ok null", "ok null"}));
    const std::set<std::string> expected{"https://example.com/a%20b?q=1", "mailto:ada@example.com"};
    EXPECT_TRUE(zs::gui::eventually([&] { return lines_of(record) == expected; }))
        << "the handler got: " << ::testing::PrintToString(lines_of(record));
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(30s), 0) << program.errors();
}

} // namespace
