// The clipboard plugin in the real program: text the page writes is on the display's CLIPBOARD selection,
// where another X client reads it, and the page reads it back whole.

#include "loopback_server.hpp"
#include "program.hpp"

#include "x_clipboard.hpp"

#include <csignal>
#include <glib.h>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Gives the percent-decoded text after the first '?', so "/written?ok%20null" becomes "ok null". A
// target without a query gives "", and so does a malformed escape, for which GLib returns null. A
// wait_for that timed out hands in an empty request, which ends as "" too and fails the
// comparison.
std::string reported(const zs::gui::HttpRequest& request) {
    const auto query = request.target.find('?');
    if (query == std::string::npos)
        return "";
    char* text = g_uri_unescape_string(request.target.substr(query + 1).c_str(), nullptr);
    std::string decoded = text ? text : "";
    g_free(text);
    return decoded;
}

TEST(ClipboardProgram, TextThePageWritesIsTheDesktopsAndReadsBackWhole) {
    zs::gui::TestHome home;
    // Each request gets this same page, the two reports included; their fetch only waits for the
    // answer and does not run the script in it.
    zs::gui::LoopbackServer server([](const zs::gui::HttpRequest&) {
        zs::gui::HttpResponse page;
        page.body = R"(<script>
const settle = (key, args) => window.__ZS_INTERNALS__.invoke(key, args).then(
  (v) => 'ok ' + JSON.stringify(v), (e) => 'error ' + JSON.stringify(e));
(async () => {
  const written = await settle('plugin:clipboard-manager|write_text', { text: 'Zelk \u00e9 \u{1F600}\nline 2' });
  await fetch('/written?' + encodeURIComponent(written));
  await fetch('/read?' + encodeURIComponent(await settle('plugin:clipboard-manager|read_text', {})));
})();
</script>)";
        return page;
    });
    zs::gui::Program program(home, "clipboard", {{"ZS_TEST_MAIN_URL", server.localhost_url("/")}});
    ASSERT_EQ(reported(server.wait_for("/written", 60s)), "ok null") << program.errors();
    EXPECT_EQ(zs::gui::x_clipboard_text(), "Zelk \u00e9 \U0001F600\nline 2");
    // JSON.stringify leaves the accented letter and the emoji alone but writes the line break as
    // backslash and n, hence the doubled backslash here and the real line break above.
    EXPECT_EQ(reported(server.wait_for("/read", 30s)), "ok \"Zelk \u00e9 \U0001F600\\nline 2\"");
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(30s), 0) << program.errors();
}

} // namespace
