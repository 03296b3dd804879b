// The window, web-view and app services' page commands on real GTK windows: a page in "main" changes its
// window and reads the change back through the bridge, as the windowing system has made it.

#include "app/lib/dispatch_command.hpp"
#include "bridge_app.hpp"
#include "loopback_server.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <regex>
#include <string>
#include <vector>
#include <webkit2/webkit2.h>

namespace {

using namespace std::chrono_literals;
using zs::gui::BridgeApp;
using zs::gui::settle_call;

// One page script and the answer it settles to; `call` steps invoke a command, the others run as they are.
struct Step {
    std::string command; // empty: `script` runs instead
    std::string args = "{}";
    std::string expected;
    std::string script;
};

// The expected text is what `settle_call` gives: `ok` and the JSON result, as in `ok null`, or
// `error` and the JSON message.
Step call(std::string command, std::string args, std::string expected) {
    return {.command = std::move(command),
            .args = std::move(args),
            .expected = std::move(expected),
            .script = {}};
}

// The empty command is what makes `run_steps` run the script as written, so its result carries no
// `ok` or `error` in front.
Step page(std::string script, std::string expected) {
    return {.command = {}, .args = {}, .expected = std::move(expected), .script = std::move(script)};
}

struct Case {
    const char* name;
    std::vector<Step> steps;
};

// GoogleTest finds this by its name and uses it to print a parameter, which otherwise would appear
// as raw bytes.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// The result becomes part of the test's name, so a case's name must be unique in its table and
// made of letters and digits, without spaces.
std::string case_name(const ::testing::TestParamInfo<Case>& c) {
    return c.param.name;
}

// Settles once the page's viewport has the size, however late the web process hears of it.
std::string viewport_becomes(int width, int height) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    // The check also runs once straight away: if the viewport already has the size, no further
    // resize event would come and the promise would stay open. For 700 and 500 the script compares
    // with, and resolves to, `700x500`.
    return "return await new Promise((resolve) => {\n"
           "  const check = () => { if (innerWidth + 'x' + innerHeight === '" +
           size + "') resolve('" + size +
           "'); };\n"
           "  addEventListener('resize', check);\n"
           "  check();\n"
           "});";
}

const std::vector<Case>& cases() {
    // Steps of a case share one window and build on each other, so their order matters. Fractional
    // sizes are rounded to the nearest pixel: 1020.4 by 640.6 reads back as 1020 by 641. Showing a
    // minimized window also restores it. An empty label is looked up like any other and names no
    // window; it does not fall back to the caller's. Sizes are accepted from 1 to 16384, so 0, -5
    // and 16385 are refused, and the closing query of that case proves that 640 by 480 survived
    // every refusal.
    static const std::vector<Case> all{
        {"SetSizeThenInnerSize",
         {call("plugin:window|set_size", R"({"width": 700, "height": 500})", "ok null"),
          call("plugin:window|inner_size", "{}", R"(ok {"height":500,"width":700})"),
          page(viewport_becomes(700, 500), "700x500"),
          call("plugin:window|set_size", R"({"width": 1020.4, "height": 640.6})", "ok null"),
          call("plugin:window|inner_size", "{}", R"(ok {"height":641,"width":1020})"),
          page(viewport_becomes(1020, 641), "1020x641")}},
        {"MinimizeThenIsMinimized",
         {call("plugin:window|is_minimized", "{}", "ok false"),
          call("plugin:window|minimize", "{}", "ok null"),
          call("plugin:window|is_minimized", "{}", "ok true"),
          call("plugin:window|unminimize", "{}", "ok null"),
          call("plugin:window|is_minimized", "{}", "ok false"),
          call("plugin:window|minimize", "{}", "ok null"), call("plugin:window|show", "{}", "ok null"),
          call("plugin:window|is_minimized", "{}", "ok false")}},
        {"HideAndShowThenIsVisible",
         {call("plugin:window|is_visible", "{}", "ok true"), call("plugin:window|hide", "{}", "ok null"),
          call("plugin:window|is_visible", "{}", "ok false"), call("plugin:window|show", "{}", "ok null"),
          call("plugin:window|is_visible", "{}", "ok true")}},
        {"SetTitleThenTitle",
         {call("plugin:window|set_title", R"({"title": "Grüße \"quoted\" <b>"})", "ok null"),
          call("plugin:window|title", "{}", R"(ok "Grüße \"quoted\" <b>")"),
          call("plugin:window|set_title", R"({"title": ""})", "ok null"),
          call("plugin:window|title", "{}", R"(ok "")")}},
        {"ALabelOfNoWindow",
         {call("plugin:window|inner_size", R"({"label": "nowhere"})",
               R"(error "Command plugin:window|inner_size: argument 'label' names no window")"),
          call("plugin:window|close", R"({"label": "<script>"})",
               R"(error "Command plugin:window|close: argument 'label' names no window")"),
          call("plugin:window|set_size", R"({"label": "", "width": 10, "height": 10})",
               R"(error "Command plugin:window|set_size: argument 'label' names no window")"),
          call("plugin:webview|webview_size", R"({"label": "nowhere"})",
               R"(error "Command plugin:webview|webview_size: argument 'label' names no web view")"),
          call("plugin:window|is_visible", "{}", "ok true")}},
        {"BadSizesLeaveTheWindowAsItWas",
         {call("plugin:window|set_size", R"({"width": 640, "height": 480})", "ok null"),
          call("plugin:window|set_size", R"({"width": 0, "height": 480})",
               R"(error "Command plugin:window|set_size: argument 'width' must be from 1 to 16384")"),
          call("plugin:window|set_size", R"({"width": 640, "height": 16385})",
               R"(error "Command plugin:window|set_size: argument 'height' must be from 1 to 16384")"),
          call("plugin:window|set_size", R"({"width": -5, "height": 480})",
               R"(error "Command plugin:window|set_size: argument 'width' must be from 1 to 16384")"),
          call("plugin:window|set_size", R"({"width": "640", "height": 480})",
               R"(error "Command plugin:window|set_size: argument 'width' must be a number")"),
          call("plugin:window|set_size", R"({"width": 640})",
               R"(error "Command plugin:window|set_size: argument 'height' is missing")"),
          call("plugin:window|inner_size", "{}", R"(ok {"height":480,"width":640})")}},
        {"TheMenuBarIsOutsideTheInnerArea",
         {call("plugin:window|set_size", R"({"width": 800, "height": 600})", "ok null"),
          page("const inner = await window.__ZS_INTERNALS__.invoke('plugin:window|inner_size', {});\n"
               "const outer = await window.__ZS_INTERNALS__.invoke('plugin:window|outer_size', {});\n"
               "const view = await window.__ZS_INTERNALS__.invoke('plugin:webview|webview_size', {});\n"
               "return [outer.width === inner.width, outer.height > inner.height,\n"
               "        view.width === inner.width && view.height === inner.height].join();",
               "true,true,true")}},
        {"TheWebViewsAndTheApplication",
         {call("plugin:webview|get_all_webviews", "{}", R"(ok [{"label":"main","window_label":"main"}])"),
          call("plugin:window|get_all_windows", "{}", R"(ok ["main"])"),
          call("plugin:app|name", "{}", R"(ok "Zelk Solen")"),
          call("plugin:app|identifier", "{}", R"(ok "com.zelksolen.desktop")"),
          call("plugin:app|bundle_type", "{}", R"(ok "dev")"),
          call("plugin:window|scale_factor", "{}", "ok 1")}},
    };
    return all;
}

// Gives each case its own application and page server, so a size, title or hidden window left by
// one case cannot leak into the next.
class WindowCommandsOnGtk : public ::testing::TestWithParam<Case> {
protected:
    // The same page answers every request, whatever its path: the cases need a page with the
    // bridge in it, not its content.
    WindowCommandsOnGtk()
        : server([](const zs::gui::HttpRequest&) {
              zs::gui::HttpResponse page;
              page.body = "<!doctype html><title>page</title><p>page</p>";
              return page;
          }) {}

    // Runs the steps in order on one page. A mismatch is recorded without stopping, so one run can
    // report several; as later steps build on earlier ones, the first failure reported is the one
    // to look at.
    void run_steps(WebKitWebView* view, const std::vector<Step>& steps) {
        int number = 0;
        for (const Step& step : steps) {
            ++number;
            // Command steps are wrapped by `settle_call`, which turns the outcome into text either
            // way. Page steps run as they are.
            const std::string script =
                step.command.empty() ? step.script : settle_call(step.command, step.args);
            // The limit of 20 seconds holds for each step, not for the whole case. The step's
            // number, counted from 1, tells apart calls that a case makes more than once, such as
            // `is_minimized`.
            EXPECT_EQ(bridge_app.run(view, script, 20s), step.expected)
                << "step " << number << ": "
                << (step.command.empty() ? step.script : step.command + " " + step.args);
        }
    }

    BridgeApp bridge_app{app::lib::dispatch_command};
    zs::gui::LoopbackServer server;
};

TEST_P(WindowCommandsOnGtk, ReadsBackWhatItChanged) {
    // Opened through `open`, without the declared window's minimum, which is why these cases can
    // ask for sizes such as 640 by 480 and get them.
    WebKitWebView* view = bridge_app.open("main", server.localhost_url("/"));
    ASSERT_TRUE(view);
    run_steps(view, GetParam().steps);
}

// The name function puts the case's own name at the end of the test's name in place of an index,
// so one case can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Cases, WindowCommandsOnGtk, ::testing::ValuesIn(cases()), case_name);

// "main" made as the program makes it: its minimum of 1366 x 860 and the ceiling of the screen hold every
// size a page asks for, and the answer never waits for a size the window cannot take.
const std::vector<Case>& limit_cases() {
    // The largest the monitors show, as the page reads them.
    static const std::string ceiling =
        "const monitors = await window.__ZS_INTERNALS__.invoke('plugin:window|available_monitors', {});\n"
        "const most = { width: Math.max(...monitors.map((m) => m.size.width)),\n"
        "               height: Math.max(...monitors.map((m) => m.size.height)) };\n";
    // Width and height are held separately. From 1500 by 950, asking for 900 by 700 gives 1366 by
    // 860, while 1 by 1000 gives 1366 by 1000: only the width was too small. The last case mixes
    // the limits, as 16384 by 100 is lowered to the monitors' width and raised to 860. The page
    // takes the largest width and the largest height on their own, so monitors of 1920 by 1080 and
    // 1280 by 1440 would give a ceiling of 1920 by 1440.
    static const std::vector<Case> all{
        {"BelowTheMinimumIsRaisedToIt",
         {call("plugin:window|set_size", R"({"width": 1500, "height": 950})", "ok null"),
          call("plugin:window|set_size", R"({"width": 900, "height": 700})", "ok null"),
          call("plugin:window|inner_size", "{}", R"(ok {"height":860,"width":1366})"),
          page(viewport_becomes(1366, 860), "1366x860"),
          call("plugin:window|set_size", R"({"width": 1, "height": 1000})", "ok null"),
          call("plugin:window|inner_size", "{}", R"(ok {"height":1000,"width":1366})")}},
        // Answered in the handler itself: a query sent after it is answered after it. A wait for a size
        // that never comes lets the query overtake it.
        {"AtTheMinimumASmallerSizeIsAnsweredAtOnce",
         {page("const order = [];\n"
               "const asked = window.__ZS_INTERNALS__.invoke('plugin:window|set_size',\n"
               "    { width: 900, height: 700 }).then(() => order.push('set_size'));\n"
               "const read = window.__ZS_INTERNALS__.invoke('plugin:window|inner_size', {})\n"
               "    .then((size) => order.push(JSON.stringify(size)));\n"
               "await Promise.all([asked, read]);\n"
               "return order.join(' ');",
               R"(set_size {"height":860,"width":1366})")}},
        {"PastTheScreenIsLoweredToTheLargestMonitor",
         {page(ceiling +
                   "await window.__ZS_INTERNALS__.invoke('plugin:window|set_size',\n"
                   "    { width: 16384, height: 16384 });\n"
                   "const inner = await window.__ZS_INTERNALS__.invoke('plugin:window|inner_size', {});\n"
                   "return inner.width === most.width && inner.height === most.height\n"
                   "    ? 'the largest monitor'\n"
                   "    : JSON.stringify({ inner, most });",
               "the largest monitor"),
          page(ceiling +
                   "await window.__ZS_INTERNALS__.invoke('plugin:window|set_size',\n"
                   "    { width: 16384, height: 100 });\n"
                   "const inner = await window.__ZS_INTERNALS__.invoke('plugin:window|inner_size', {});\n"
                   "return inner.width === most.width && inner.height === 860 ? 'held both ways'\n"
                   "    : JSON.stringify({ inner, most });",
               "held both ways")}},
    };
    return all;
}

// A suite of its own keeps the two tables apart: GoogleTest runs every test of a suite with every
// set of parameters given to it, so with a shared suite these cases would also run in a window
// without the declared limits.
class DeclaredMainWindowLimits : public WindowCommandsOnGtk {};

TEST_P(DeclaredMainWindowLimits, HoldEverySizeAsked) {
    // `open_as_declared` is the one difference from the other suite's test: it brings the minimum
    // size that the expected answers rest on.
    WebKitWebView* view = bridge_app.open_as_declared("main", server.localhost_url("/"));
    ASSERT_TRUE(view);
    run_steps(view, GetParam().steps);
}

INSTANTIATE_TEST_SUITE_P(Cases, DeclaredMainWindowLimits, ::testing::ValuesIn(limit_cases()), case_name);

// A label names another window of the application: the change lands on that window, not the caller's.
TEST(WindowCommandsOnGtkLabels, ALabelActsOnTheWindowItNames) {
    // Both windows load from this one server; the path in the address makes no difference to the
    // answer.
    zs::gui::LoopbackServer server([](const zs::gui::HttpRequest&) {
        zs::gui::HttpResponse page;
        page.body = "<p>page</p>";
        return page;
    });
    BridgeApp bridge_app{app::lib::dispatch_command};
    WebKitWebView* main = bridge_app.open("main", server.localhost_url("/"));
    ASSERT_TRUE(main);
    // The second window has to exist before the first page names it, or the label would be refused
    // as naming no window.
    ASSERT_TRUE(bridge_app.open("other", server.localhost_url("/other")));
    // Reads the title from the GTK window that holds the view, not through the bridge, so a
    // command that only answered well without changing the window would be caught.
    auto title_of = [&](const char* label) {
        GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(bridge_app.view(label)));
        return std::string(gtk_window_get_title(GTK_WINDOW(toplevel)));
    };

    EXPECT_EQ(
        bridge_app.run(main, settle_call("plugin:window|set_title", R"({"label": "other", "title": "T"})")),
        "ok null");
    EXPECT_EQ(title_of("other"), "T");
    // The caller's window still has the title it was opened with, so the label was not ignored.
    EXPECT_EQ(title_of("main"), "main");
    EXPECT_EQ(bridge_app.run(main, settle_call("plugin:window|hide", R"({"label": "other"})")), "ok null");
    // Visibility too is read from the application's side, for both windows: hiding the caller's by
    // mistake would fail the second check.
    EXPECT_FALSE(bridge_app.window_visible("other"));
    EXPECT_TRUE(bridge_app.window_visible("main"));
    // Hiding does not close: the hidden window is still listed, and its label stays usable.
    EXPECT_EQ(bridge_app.run(main, settle_call("plugin:window|get_all_windows")), R"(ok ["main","other"])");
}

} // namespace
