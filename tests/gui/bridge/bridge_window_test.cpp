// The command bridge in real WebKit pages served on 127.0.0.1 and localhost: who may call, the exact
// answers, pages whose policy allows nothing, floods, handlers that fail to answer, and pages that go
// away.

#include "app/lib/dispatch_command.hpp"
#include "bridge_app.hpp"
#include "loopback_server.hpp"
#include "platform/app/manifest.hpp"
#include "platform/bridge/bridge_content.hpp"
#include "platform/services/window/window_handle.hpp"

#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <regex>
#include <stdexcept>
#include <webkit2/webkit2.h>

namespace {

using namespace std::chrono_literals;
using zs::gui::BridgeApp;
using zs::gui::HttpRequest;
using zs::gui::HttpResponse;
using zs::gui::LoopbackServer;
using zs::gui::settle_call;

// Asked by its parent ("call" or "borrow"), a frame calls show_main_window with its own bridge or with its
// parent's.
constexpr const char* kFramePage = R"(<script>
window.addEventListener('message', async (event) => {
  let bridge = window.__ZS_INTERNALS__;
  if (event.data === 'borrow') {
    try {
      bridge = parent.__ZS_INTERNALS__;
    } catch (error) {
      parent.postMessage({ answer: 'unreachable: ' + error.name }, '*');
      return;
    }
  } else if (event.data !== 'call') {
    return;
  }
  const answer = await bridge.invoke('show_main_window', {}).then(
    (v) => 'ok ' + JSON.stringify(v), (e) => 'error ' + JSON.stringify(e));
  parent.postMessage({ answer }, '*');
});
</script>)";

// Sends `request` ("call" or "borrow") to the page's iframe and returns what it posts back.
std::string ask_frame(const std::string& request) {
    return R"(return await new Promise((resolve) => {
  window.addEventListener('message', (event) => { if (event.data && event.data.answer) resolve(event.data.answer); });
  document.querySelector('iframe').contentWindow.postMessage(')" +
           request + R"(', '*');
});)";
}

class BridgeWindows : public ::testing::Test {
protected:
    BridgeWindows()
        : server([this](const HttpRequest& request) { return serve(request); }), loopback(server.url("")),
          localhost(server.localhost_url("")) {}

    HttpResponse serve(const HttpRequest& request) {
        HttpResponse response;
        const std::string& target = request.target;
        if (target == "/frame") {
            response.body = kFramePage;
        } else if (target.starts_with("/framed")) {
            // /framed?<frame origin>
            response.body = "<iframe src=\"" + target.substr(target.find('?') + 1) + "/frame\"></iframe>";
        } else if (target == "/csp") {
            response.headers.emplace_back("Content-Security-Policy", "default-src 'self'");
            response.body = "<p>a page that allows nothing but itself</p>";
        } else {
            response.body = "<p>page</p>";
        }
        return response;
    }

    bool main_visible() { return bridge_app.window_visible("main"); }

    BridgeApp bridge_app{app::lib::dispatch_command};
    LoopbackServer server;
    const std::string loopback;  // http://127.0.0.1:<port>
    const std::string localhost; // the same server as http://localhost:<port>, an origin the grants name
};

TEST_F(BridgeWindows, AnAdmittedPageGetsExactAnswers) {
    std::filesystem::create_directories(bridge_app.home() / ".local/share/com.zelksolen.desktop");
    std::ofstream(bridge_app.home() / ".local/share/com.zelksolen.desktop/store.json")
        << std::string(1000, 'x');
    WebKitWebView* view = bridge_app.open("main", localhost + "/page");
    ASSERT_TRUE(view);

    EXPECT_EQ(bridge_app.run(view, settle_call("show_main_window")), "ok null");
    EXPECT_EQ(bridge_app.run(view, settle_call("show_main_window", "[1, {\"x\": null}]")), "ok null");
    const std::string size = bridge_app.run(view, settle_call("get_cache_size", "5"));
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(
        size, parts,
        std::regex(R"(ok \{"app_data_bytes":1000,"app_cache_bytes":(\d+),"total_bytes":(\d+)\})")))
        << size;
    EXPECT_EQ(std::stoull(parts[2]), 1000 + std::stoull(parts[1]));
    EXPECT_EQ(bridge_app.run(view, settle_call("plugin:window-state|filename")),
              R"(error "Command plugin:window-state|filename not found")");
    EXPECT_EQ(bridge_app.run(view, settle_call("get_cache_size ")),
              R"(error "Command get_cache_size  not allowed by ACL")");
    EXPECT_EQ(bridge_app.run(view, settle_call("GET_CACHE_SIZE")),
              R"(error "Command GET_CACHE_SIZE not allowed by ACL")");
}

TEST_F(BridgeWindows, CallersNoGrantNamesAreRefused) {
    WebKitWebView* loopback_main = bridge_app.open("main", loopback + "/page");
    ASSERT_TRUE(loopback_main);
    EXPECT_EQ(bridge_app.run(loopback_main, settle_call("show_main_window")),
              R"(error "Command show_main_window not allowed by ACL")");

    WebKitWebView* setup = bridge_app.open("setup", localhost + "/page");
    ASSERT_TRUE(setup);
    EXPECT_EQ(bridge_app.run(setup, settle_call("get_cache_size")),
              R"(error "Command get_cache_size not allowed by ACL")");
}

TEST_F(BridgeWindows, AFrameIsJudgedByItsOwnOrigin) {
    bridge_app.open("main", localhost + "/framed?" + loopback);
    WebKitWebView* view = bridge_app.view("main");
    ASSERT_TRUE(view);
    EXPECT_EQ(bridge_app.run(view, ask_frame("call")),
              R"(error "Command show_main_window not allowed by ACL")");

    webkit_web_view_load_uri(view, (localhost + "/framed?" + localhost).c_str());
    ASSERT_TRUE(bridge_app.run_until([&] { return !webkit_web_view_is_loading(view); }));
    EXPECT_EQ(bridge_app.run(view, ask_frame("call")), "ok null");
}

TEST_F(BridgeWindows, ShowMainWindowBringsAHiddenMainBack) {
    WebKitWebView* view = bridge_app.open("main", localhost + "/page");
    ASSERT_TRUE(view);
    (void)zs::get_window(bridge_app.app(), "main")->hide();
    ASSERT_FALSE(main_visible());
    EXPECT_EQ(bridge_app.run(view, settle_call("show_main_window")), "ok null");
    EXPECT_TRUE(main_visible());
}

TEST_F(BridgeWindows, APageWhosePolicyAllowsNothingElseStillCalls) {
    WebKitWebView* view = bridge_app.open("main", localhost + "/csp");
    ASSERT_TRUE(view);
    (void)zs::get_window(bridge_app.app(), "main")->hide();
    EXPECT_EQ(bridge_app.run(view, settle_call("plugin:window|center")), "ok null");
    EXPECT_EQ(bridge_app.run(view, settle_call("show_main_window")), "ok null");
    EXPECT_TRUE(main_visible());
    // So does a frame whose own policy allows nothing at all.
    EXPECT_EQ(bridge_app.run(view, R"(
const frame = document.createElement('iframe');
frame.srcdoc = `<meta http-equiv="Content-Security-Policy" content="default-src 'none'">`;
await new Promise((resolve) => { frame.onload = resolve; document.body.append(frame); });
return await frame.contentWindow.__ZS_INTERNALS__.invoke('show_main_window', {});)"),
              "null");

    // Judged by the page's origin: the same page on 127.0.0.1 is refused.
    webkit_web_view_load_uri(view, (loopback + "/csp").c_str());
    ASSERT_TRUE(bridge_app.run_until([&] { return !webkit_web_view_is_loading(view); }));
    EXPECT_EQ(bridge_app.run(view, settle_call("show_main_window")),
              R"(error "Command show_main_window not allowed by ACL")");
}

TEST_F(BridgeWindows, AFrameCannotReachTheBridgeOfItsAdmittedParent) {
    WebKitWebView* view = bridge_app.open("main", localhost + "/framed?" + loopback);
    ASSERT_TRUE(view);
    (void)zs::get_window(bridge_app.app(), "main")->hide();
    EXPECT_EQ(bridge_app.run(view, ask_frame("borrow")), "unreachable: SecurityError");
    EXPECT_EQ(bridge_app.run(view, ask_frame("call")),
              R"(error "Command show_main_window not allowed by ACL")");
    EXPECT_FALSE(main_visible());
}

TEST_F(BridgeWindows, LocalContentIsServedWithThePolicyAndMayCall) {
    WebKitWebView* view = bridge_app.open("main", "zs://localhost/index.html");
    ASSERT_TRUE(view);
    EXPECT_EQ(bridge_app.run(view, settle_call("show_main_window")), "ok null");
    const std::string policy = zs::served_content_security_policy(bridge_app.manifest().config.app.security);
    EXPECT_EQ(bridge_app.run(view, "const r = await fetch('zs://localhost/app.js');"
                                   "return r.status + ' ' + r.headers.get('content-security-policy');"),
              "404 " + policy);
}

TEST_F(BridgeWindows, NoPageFindsTheGlobalObjectAndTheBridgeCannotBeReplaced) {
    WebKitWebView* view = bridge_app.open("main", localhost + "/page");
    ASSERT_TRUE(view);
    EXPECT_EQ(bridge_app.run(view,
                             "window.__ZS_INTERNALS__ = null; window.__ZS_INTERNALS__.invoke = null;"
                             "return typeof window.__ZS__ + ' ' + typeof window.__ZS_INTERNALS__.invoke;"),
              "undefined function");
}

TEST_F(BridgeWindows, CallsThePageCannotSendAreRejectedReadably) {
    WebKitWebView* view = bridge_app.open("main", localhost + "/page");
    ASSERT_TRUE(view);
    const std::string answers = bridge_app.run(view, R"(
const send = (key, ...args) => window.__ZS_INTERNALS__.invoke(key, ...args).then(
  (v) => 'ok ' + JSON.stringify(v), (e) => 'error ' + JSON.stringify(e));
const cyclic = {};
cyclic.self = cyclic;
return JSON.stringify([
  await send('show_main_window', 'x'.repeat(16 * 1024 * 1024)),
  await send('show_main_window', 'x'.repeat(16 * 1024 * 1024 - 2)),
  await send('show_main_window', 5),
  await send('show_main_window', () => 1),
  await send('show_main_window'),
  await send('show_main_window', 1n),
  await send('show_main_window', cyclic),
  await send('show_main_window', { toJSON() { throw 'no JSON here'; } }),
  await send(Symbol('show_main_window'), {}),
  await send('show_main_window\0', {}),
  await send('k'.repeat(1025), {}),
  await send('k'.repeat(100 * 1024 * 1024), {}),
]);)");
    EXPECT_EQ(nlohmann::json::parse(answers, nullptr, false),
              nlohmann::json({
                  R"(error "Command show_main_window: arguments larger than 16777216 bytes")",
                  "ok null",
                  "ok null",
                  "ok null",
                  "ok null",
                  R"(error "TypeError: JSON.stringify cannot serialize BigInt.")",
                  R"(error "TypeError: JSON.stringify cannot serialize cyclic structures.")",
                  R"(error "no JSON here")",
                  R"(error "Command Symbol(show_main_window) not allowed by ACL")",
                  "error \"Command show_main_window\\u0000 not allowed by ACL\"",
                  R"(error "The command key is longer than 1024 bytes")",
                  R"(error "The command key is longer than 1024 bytes")",
              }))
        << answers;
}

TEST_F(BridgeWindows, AFloodOfConcurrentCallsAllSettle) {
    WebKitWebView* view = bridge_app.open("main", localhost + "/page");
    ASSERT_TRUE(view);
    const std::string counts = bridge_app.run(view, R"(
const settle = (p) => p.then((v) => 'ok ' + JSON.stringify(v), (e) => 'error ' + JSON.stringify(e));
const calls = [];
for (let i = 0; i < 10000; i++) {
  const command = i % 10 < 5 ? 'show_main_window' : i % 10 < 8 ? 'clear_all_browsing_data' : 'nope';
  calls.push(settle(window.__ZS_INTERNALS__.invoke(command, { i })));
}
const counts = {};
for (const answer of await Promise.all(calls)) counts[answer] = (counts[answer] || 0) + 1;
return JSON.stringify(counts);)");
    EXPECT_EQ(nlohmann::json::parse(counts, nullptr, false),
              nlohmann::json({{"ok null", 8000}, {R"(error "Command nope not allowed by ACL")", 2000}}))
        << counts;
    EXPECT_EQ(bridge_app.bridge().pending_calls(), 0u);
}

TEST_F(BridgeWindows, CallsInFlightWhenThePageGoesAreDroppedSafely) {
    const std::string fire = R"(
for (let i = 0; i < 300; i++)
  window.__ZS_INTERNALS__.invoke(i % 2 ? 'clear_all_browsing_data' : 'show_main_window', {});
return 'fired';)";
    // The window closes, under pages of either policy; then the page navigates away while calls run.
    for (const std::string& page : {localhost + "/page", localhost + "/csp"}) {
        WebKitWebView* view = bridge_app.open("main", page);
        ASSERT_TRUE(view) << page;
        EXPECT_EQ(bridge_app.run(view, fire), "fired");
        (void)zs::get_window(bridge_app.app(), "main")->close();
        ASSERT_TRUE(bridge_app.run_until([&] { return !zs::get_window(bridge_app.app(), "main"); })) << page;
        // Every call that reached the native side is answered into the void.
        EXPECT_TRUE(bridge_app.run_until([&] { return bridge_app.bridge().pending_calls() == 0; })) << page;
    }
    WebKitWebView* view = bridge_app.open("main", localhost + "/page");
    ASSERT_TRUE(view);
    for (const std::string& page : {localhost + "/page", localhost + "/csp"}) {
        webkit_web_view_load_uri(view, page.c_str());
        ASSERT_TRUE(bridge_app.run_until([&] { return !webkit_web_view_is_loading(view); }));
        EXPECT_EQ(bridge_app.run(view, fire), "fired");
        webkit_web_view_load_uri(view, (localhost + "/next").c_str());
        ASSERT_TRUE(bridge_app.run_until([&] { return !webkit_web_view_is_loading(view); }));
        EXPECT_TRUE(bridge_app.run_until([&] { return bridge_app.bridge().pending_calls() == 0; })) << page;
    }
    EXPECT_EQ(bridge_app.run(view, settle_call("show_main_window")), "ok null");
}

} // namespace

namespace {

zs::gui::HttpResponse plain_page(const HttpRequest&) {
    HttpResponse response;
    response.body = "<p>page</p>";
    return response;
}

TEST(BridgeAnswers, EveryCallIsAnsweredOnceWhateverItsHandlerDoes) {
    BridgeApp bridge_app(
        [](const zs::AppHandle& app, const zs::InvokeRequest& request, const zs::Resolver& resolver) {
            if (request.command == "get_cache_size")
                return true; // drops its resolver unanswered
            if (request.command == "clear_app_store_data")
                throw std::runtime_error("the disk is on fire");
            if (request.command == "clear_http_cache_only") {
                resolver.resolve("first");
                resolver.reject("second");
                return true;
            }
            if (request.command == "setup_check_autostart") {
                app.spawn([resolver] { resolver.resolve(true); });
                return true;
            }
            return false;
        });
    LoopbackServer server(plain_page);
    WebKitWebView* view = bridge_app.open("main", server.localhost_url("/page"));
    ASSERT_TRUE(view);
    const std::string answers = bridge_app.run(view, R"(
const commands = ['get_cache_size', 'clear_app_store_data', 'clear_http_cache_only', 'setup_check_autostart',
                  'clear_all_browsing_data'];
const settled = commands.map(() => []);
await Promise.all(commands.map((command, i) => window.__ZS_INTERNALS__.invoke(command).then(
  (v) => settled[i].push('ok ' + JSON.stringify(v)), (e) => settled[i].push('error ' + JSON.stringify(e)))));
return JSON.stringify(settled);)");
    EXPECT_EQ(nlohmann::json::parse(answers, nullptr, false),
              nlohmann::json({
                  {R"(error "Command get_cache_size ended without an answer")"},
                  {R"(error "Command clear_app_store_data failed: the disk is on fire")"},
                  {R"(ok "first")"},
                  {"ok true"},
                  {R"(error "Command clear_all_browsing_data not found")"},
              }))
        << answers;
    EXPECT_EQ(bridge_app.bridge().pending_calls(), 0u);
}

TEST(BridgeCallers, EachDocumentOfEachFrameIsNamedApart) {
    std::vector<zs::CallerDocument> callers;
    BridgeApp bridge_app(
        [&](const zs::AppHandle&, const zs::InvokeRequest& request, const zs::Resolver& resolver) {
            callers.push_back(request.caller);
            resolver.resolve(nullptr);
            return true;
        });
    LoopbackServer server(plain_page);
    WebKitWebView* view = bridge_app.open("main", server.localhost_url("/page"));
    ASSERT_TRUE(view);
    ASSERT_EQ(bridge_app.run(view, settle_call("show_main_window")), "ok null");
    ASSERT_EQ(bridge_app.run(view, settle_call("show_main_window")), "ok null");
    ASSERT_EQ(bridge_app.run(view, R"(
const frame = document.createElement('iframe');
await new Promise((resolve) => { frame.onload = resolve; document.body.append(frame); });
return await frame.contentWindow.__ZS_INTERNALS__.invoke('show_main_window');)"),
              "null");
    webkit_web_view_load_uri(view, server.localhost_url("/next").c_str());
    ASSERT_TRUE(bridge_app.run_until([&] { return !webkit_web_view_is_loading(view); }));
    ASSERT_EQ(bridge_app.run(view, settle_call("show_main_window")), "ok null");

    ASSERT_EQ(callers.size(), 4u);
    EXPECT_EQ(callers[0], callers[1]) << "one document, one name";
    EXPECT_NE(callers[2].frame, callers[0].frame) << "a frame of its own";
    EXPECT_EQ(callers[3].frame, callers[0].frame) << "the same frame";
    EXPECT_NE(callers[3].document, callers[0].document) << "after navigating, another document";
}

TEST(BridgeGlobalObject, PagesFindItWhenTheManifestAsksForIt) {
    BridgeApp bridge_app(app::lib::dispatch_command,
                         [](zs::AppManifest& manifest) { manifest.config.app.with_global_object = true; });
    LoopbackServer server(plain_page);
    WebKitWebView* view = bridge_app.open("main", server.localhost_url("/page"));
    ASSERT_TRUE(view);
    EXPECT_EQ(bridge_app.run(view, R"(
const global = window.__ZS__;
global.core.invoke = null;
return [global.core.invoke === window.__ZS_INTERNALS__.invoke, Object.isFrozen(global),
        await global.core.invoke('show_main_window')].join(' ');)"),
              "true true ");
}

} // namespace
