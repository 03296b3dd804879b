// Events between real pages: listeners made through the page's own bridge, emits from pages and from
// native code, delivered by the web-process extension to the document that listened and to no other.

#include "app/lib/dispatch_command.hpp"
#include "bridge_app.hpp"
#include "loopback_server.hpp"
#include "platform/app/manifest.hpp"
#include "platform/services/event/event_service.hpp"

#include <gtest/gtest.h>
#include <string>
#include <webkit2/webkit2.h>

namespace {

using namespace std::chrono_literals;
using zs::gui::BridgeApp;
using zs::gui::settle_call;

// A page that keeps what its listeners got, as "<event>:<payload JSON>" in window.got, and can listen
// with listenTo(event, target) once its bridge is there.
constexpr const char* kListeningPage = R"(<!doctype html><title>listener</title><script>
window.got = [];
window.listenTo = (event, target) => {
  const handler = window.__ZS_INTERNALS__.transformCallback(
      (e) => window.got.push(e.event + ':' + JSON.stringify(e.payload)));
  const args = target ? { event, handler, target } : { event, handler };
  return window.__ZS_INTERNALS__.invoke('plugin:event|listen', args);
};
</script><p>page</p>)";

// Takes the body by value, so a literal converts to a string that is then moved into the response;
// the other fields keep their defaults.
zs::gui::HttpResponse page(std::string body) {
    zs::gui::HttpResponse response;
    response.body = std::move(body);
    return response;
}

// Waits in the page until window.got (of `where`, e.g. "frames[0]") holds `count` entries, and answers them.
std::string got_when(int count, const std::string& where = "window") {
    // The script looks every 5 ms and first tests that the list exists, since a frame may not have
    // run its script yet. It answers all entries there are at that moment, joined by spaces, so
    // one too many shows up in the comparison. The promise has no time limit of its own: if too
    // few entries come, it stays pending.
    return "return await new Promise((resolve) => {\n"
           "  const check = () => " +
           where + ".got && " + where + ".got.length >= " + std::to_string(count) + " ? resolve(" + where +
           ".got.join(' ')) : setTimeout(check, 5);\n"
           "  check();\n"
           "});";
}

// Every grant of the event service's keys also admits window "other".
void grant_events_to_other(zs::AppManifest& manifest) {
    // This refers to the manifest's own authority, while the grants on the next line are a copy
    // that can be changed freely.
    const zs::CommandAuthority& old = manifest.authority;
    zs::CommandGrants granted = old.granted();
    for (auto& [key, grants] : granted)
        if (key.starts_with("plugin:event|"))
            for (zs::CommandGrant& grant : grants)
                grant.windows.push_back(zs::GlobPattern::parse("other").value());
    // The authority is rebuilt whole, with its denials, scopes and program grants carried over as
    // they were. The new one is complete before the assignment replaces the object that `old`
    // refers to, so `old` must not be read after this statement.
    manifest.authority =
        zs::CommandAuthority(old.manifests(), std::move(granted), old.denied(), old.command_scopes(),
                             old.global_scopes(), old.program_grants());
}

TEST(EventsOnGtk, AnEmitOfThePageReachesAListenerInAnotherFrameOfIt) {
    zs::gui::LoopbackServer server([](const zs::gui::HttpRequest& request) {
        if (request.target == "/frame")
            return page(kListeningPage);
        // Any address but "/frame" gets the outer page, which has no listener and no `got` list
        // itself. What arrives can therefore be read from the frame alone.
        return page("<!doctype html><iframe src=\"/frame\"></iframe>");
    });
    BridgeApp bridge_app{app::lib::dispatch_command};
    WebKitWebView* view = bridge_app.open("main", server.localhost_url("/"));
    ASSERT_TRUE(view);
    // The frame may still be loading when this script runs. If its listenTo is there already, the
    // wait ends at once; otherwise it ends with the frame's load event, by which time the inline
    // script has run. The listen call answers a number, and awaiting it makes sure the listener
    // exists before the emit below.
    EXPECT_EQ(bridge_app.run(view, "await new Promise((resolve) => {\n"
                                   "  const frame = document.querySelector('iframe');\n"
                                   "  if (frame.contentWindow.listenTo) resolve();\n"
                                   "  else frame.addEventListener('load', resolve);\n"
                                   "});\n"
                                   "return typeof await frames[0].listenTo('greeting');"),
              "number");
    EXPECT_EQ(bridge_app.run(
                  view, settle_call("plugin:event|emit", R"({"event": "greeting", "payload": {"n": 1}})")),
              "ok null");
    EXPECT_EQ(bridge_app.run(view, got_when(1, "frames[0]")), R"(greeting:{"n":1})");
}

// The listener in "main" names no target and the one in "other" names its own window, so the plain
// emit also shows that a listener with a target still gets events sent to all. Both listen calls
// are awaited before the first emit, as an event sent earlier would be missed.
TEST(EventsOnGtk, EmitToReachesTheNamedWindowAloneAndEmitReachesBoth) {
    zs::gui::LoopbackServer server([](const zs::gui::HttpRequest&) { return page(kListeningPage); });
    // The second argument changes the manifest so that "other" may use the event commands too;
    // without it, its listen call would depend on the grants as they stand.
    BridgeApp bridge_app{app::lib::dispatch_command, grant_events_to_other};
    WebKitWebView* main = bridge_app.open("main", server.localhost_url("/"));
    WebKitWebView* other = bridge_app.open("other", server.localhost_url("/other"));
    ASSERT_TRUE(main && other);
    EXPECT_EQ(bridge_app.run(main, "return typeof await listenTo('ping');"), "number");
    EXPECT_EQ(
        bridge_app.run(other, "return typeof await listenTo('ping', {kind: 'Window', label: 'other'});"),
        "number");

    EXPECT_EQ(bridge_app.run(main, settle_call("plugin:event|emit_to",
                                               R"({"target": {"kind": "Window", "label": "other"},)"
                                               R"( "event": "ping", "payload": "to other"})")),
              "ok null");
    EXPECT_EQ(
        bridge_app.run(main, settle_call("plugin:event|emit", R"({"event": "ping", "payload": "all"})")),
        "ok null");
    // Waiting for two entries checks the order as well: the event for "other" alone was emitted
    // first and has to stand first.
    EXPECT_EQ(bridge_app.run(other, got_when(2)), R"(ping:"to other" ping:"all")");
    // Delivery keeps the emitter's order: had "to other" reached main, it would stand before "all".
    EXPECT_EQ(bridge_app.run(main, got_when(1)), R"(ping:"all")");
}

TEST(EventsOnGtk, TheListenerOfAPageThatNavigatedAwayGetsNothingAndItsSuccessorNothingOfIts) {
    zs::gui::LoopbackServer server([](const zs::gui::HttpRequest&) { return page(kListeningPage); });
    BridgeApp bridge_app{app::lib::dispatch_command};
    WebKitWebView* view = bridge_app.open("main", server.localhost_url("/first"));
    ASSERT_TRUE(view);
    EXPECT_EQ(bridge_app.run(view, "return typeof await listenTo('ping');"), "number");

    // The load only starts here and goes on while the main loop runs. The wait checks both
    // conditions, because the view may be idle while still at "/first", or name "/second" before
    // that page has finished loading.
    webkit_web_view_load_uri(view, server.localhost_url("/second").c_str());
    ASSERT_TRUE(bridge_app.run_until([&] {
        return !webkit_web_view_is_loading(view) &&
               std::string(webkit_web_view_get_uri(view)).ends_with("/second");
    }));
    // The successor's first callback has the id the first page's listener named; it listens to another
    // event only, which is emitted after "ping" and so arrives after it.
    EXPECT_EQ(bridge_app.run(view, "window.__ZS_INTERNALS__.transformCallback(\n"
                                   "    (e) => window.got.push('stolen:' + e.event));\n"
                                   "return typeof await listenTo('pong');"),
              "number");
    // The emits come from native code, so they don't depend on a call from either page.
    auto events = bridge_app.app().services().find<zs::EventService>();
    ASSERT_TRUE(events);
    // Emitting has to succeed even though the page that listened to "ping" is gone.
    ASSERT_TRUE(events->emit("ping", "old"));
    ASSERT_TRUE(events->emit("pong", "new"));
    // Had "ping" been delivered to the successor's first callback, "stolen:ping" would be the
    // first entry and the comparison would fail. A listener carried over to the new page would
    // show in the same way.
    EXPECT_EQ(bridge_app.run(view, got_when(1)), R"(pong:"new")");
}

TEST(EventsOnGtk, BadEventsAreRefusedWithReadableMessages) {
    zs::gui::LoopbackServer server([](const zs::gui::HttpRequest&) { return page(kListeningPage); });
    BridgeApp bridge_app{app::lib::dispatch_command};
    WebKitWebView* view = bridge_app.open("main", server.localhost_url("/"));
    ASSERT_TRUE(view);
    // `args` is a std::string because one row builds its text at run time, with a name of 10000
    // letters against the limit of 256 bytes.
    struct Case {
        const char* command;
        std::string args;
        const char* expected;
    };
    // The expected texts are raw literals holding the error as JSON, which is why quotes inside a
    // message appear with a backslash. The last two rows are the counterpart and succeed:
    // unlistening an id that was never given out answers null, and a page may listen to a "zs:"
    // event although it may not emit one. The listen rows before the last one are refused, so that
    // row makes the first listener of this run.
    const Case cases[] = {
        {"plugin:event|emit", R"({"event": "has space"})",
         R"(error "Command plugin:event|emit: an event name is made of letters, digits and '-', '/', ':', '_' alone")"},
        {"plugin:event|emit", R"({"event": ")" + std::string(10000, 'a') + "\"}",
         R"(error "Command plugin:event|emit: an event name is at most 256 bytes")"},
        {"plugin:event|emit", R"({"event": "zs:notification:action"})",
         R"(error "Command plugin:event|emit: events named \"zs:…\" are the program's own")"},
        {"plugin:event|listen", R"({"event": "e", "handler": -1})",
         R"(error "Command plugin:event|listen: argument 'handler' must be an integer from 0 to 18446744073709551615")"},
        {"plugin:event|listen", R"({"event": "e", "handler": 1, "target": {"kind": "Window"}})",
         R"(error "Command plugin:event|listen: argument 'target.label' is missing")"},
        {"plugin:event|emit_to", R"({"event": "e", "target": {"kind": "Nowhere", "label": "x"}})",
         R"(error "Command plugin:event|emit_to: argument 'target.kind' must be one of 'Any', 'AnyLabel', 'App', 'Window', 'Webview', 'WebviewWindow'")"},
        {"plugin:event|unlisten", R"({"event": "e", "eventId": 12345})", "ok null"},
        {"plugin:event|listen", R"({"event": "zs:notification:action", "handler": 1})", "ok 1"},
    };
    // All rows run in the same page, and a row that fails doesn't stop the ones after it; the
    // command and arguments printed tell which it was.
    for (const Case& c : cases)
        EXPECT_EQ(bridge_app.run(view, settle_call(c.command, c.args)), c.expected)
            << c.command << " " << c.args;
}

} // namespace
