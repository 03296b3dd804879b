// Pages that attack the command bridge: arguments the engine keeps as blobs, documents whose origin is
// opaque (sandboxed by attribute or by policy), frames that try another document's bridge, and pages that
// replace the globals the bridge relies on.

#include "app/lib/dispatch_command.hpp"
#include "bridge_app.hpp"
#include "loopback_server.hpp"
#include "platform/services/window/window_handle.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <regex>
#include <webkit2/webkit2.h>

namespace {

using zs::gui::BridgeApp;
using zs::gui::HttpRequest;
using zs::gui::HttpResponse;
using zs::gui::LoopbackServer;
using zs::gui::settle_call;

// Calls show_main_window with every argument kind the engine keeps as a blob; answers a JSON list of the
// settled answers.
constexpr const char* kHostileArguments = R"(
const send = (args) => window.__ZS_INTERNALS__.invoke('show_main_window', args).then(
  (v) => 'ok ' + JSON.stringify(v), (e) => 'error ' + JSON.stringify(e));
const form = new FormData();
form.append('file', new Blob(['{}'], { type: 'application/json' }), 'a.json');
form.append('text', '{}');
return JSON.stringify([
  await send(new Blob(['{}'])),
  await send(new Blob([])),
  await send(new File(['{}'], 'a.json')),
  await send(form),
  await send(new Uint8Array([123, 125]).buffer),
]);)";

// A frame that runs kHostileArguments, or calls show_main_window through the bridge, when its parent asks.
const std::string kFramePage = std::string(R"(<script>
window.addEventListener('message', async (event) => {
  let answer;
  if (event.data === 'hostile') {
    answer = await (async () => {)") +
                               kHostileArguments + R"(})();
  } else if (event.data === 'call') {
    answer = await window.__ZS_INTERNALS__.invoke('show_main_window', {}).then(
      (v) => 'ok ' + JSON.stringify(v), (e) => 'error ' + JSON.stringify(e));
  } else {
    return;
  }
  parent.postMessage({ answer }, '*');
});
</script>)";

// The script of a frame that calls show_main_window at once and posts the settled answer to its parent.
constexpr const char* kCallingScript =
    "<script>window.__ZS_INTERNALS__.invoke('show_main_window', {}).then("
    "(v) => parent.postMessage({ answer: 'ok ' + JSON.stringify(v) }, '*'),"
    "(e) => parent.postMessage({ answer: 'error ' + JSON.stringify(e) }, '*'));</script>";

std::string ask_frame(const std::string& request) {
    return R"(return await new Promise((resolve) => {
  window.addEventListener('message', (event) => { if (event.data && event.data.answer) resolve(event.data.answer); });
  document.querySelector('iframe').contentWindow.postMessage(')" +
           request + R"(', '*');
});)";
}

// Adds an iframe with `attributes` (a JS object) and returns the answer it posts, or what it has when it
// posts none: "no bridge" for a frame without invoke.
std::string frame_answer(const std::string& attributes) {
    return R"(const frame = document.createElement('iframe');
Object.assign(frame, )" +
           attributes + R"();
return await new Promise((resolve) => {
  window.addEventListener('message', (event) => {
    if (event.source === frame.contentWindow && event.data && event.data.answer) resolve(event.data.answer);
  });
  document.body.append(frame);
});)";
}

nlohmann::json repeated(const std::string& answer, std::size_t times) {
    return nlohmann::json(std::vector<std::string>(times, answer));
}

const std::string kRefused = R"(error "Command show_main_window not allowed by ACL")";

class HostileBridgeCallers : public ::testing::Test {
protected:
    HostileBridgeCallers()
        : server([](const HttpRequest& request) { return serve(request); }), loopback(server.url("")),
          localhost(server.localhost_url("")) {}

    static HttpResponse serve(const HttpRequest& request) {
        HttpResponse response;
        const std::string& target = request.target;
        const std::string query = target.substr(target.find('?') + 1);
        if (target == "/frame") {
            response.body = kFramePage;
        } else if (target == "/calling") {
            response.body = kCallingScript;
        } else if (target.starts_with("/sandbox-framed?")) {
            // A sandboxed iframe of the same origin: its document's origin is opaque all the same.
            response.body = "<iframe sandbox=\"allow-scripts\" src=\"" + query + "/frame\"></iframe>";
        } else if (target == "/srcdoc-framed") {
            // A page whose srcdoc frame calls: the frame has this page's origin.
            // Within a script element, the frame's own closing tag must not end it.
            const std::string script =
                std::regex_replace(nlohmann::json(kCallingScript).dump(), std::regex("</"), "<\\/");
            response.body = "<script>const f = document.createElement('iframe'); f.srcdoc = " + script +
                            "; document.documentElement.append(f);"
                            "window.addEventListener('message', (e) => parent.postMessage(e.data, '*'));"
                            "</script>";
        } else if (target == "/csp-sandbox") {
            response.headers.emplace_back("Content-Security-Policy", "sandbox allow-scripts");
            response.body = "<p>sandboxed by its policy</p>";
        } else if (target == "/csp-sandbox-strict") {
            response.headers.emplace_back("Content-Security-Policy",
                                          "sandbox allow-scripts; default-src 'self' 'unsafe-inline'");
            response.body = "<p>sandboxed, and nothing but itself</p>";
        } else {
            response.body = "<p>page</p>";
        }
        return response;
    }

    bool main_visible() { return bridge_app.window_visible("main"); }
    void hide_main() { (void)zs::get_window(bridge_app.app(), "main")->hide(); }

    BridgeApp bridge_app{app::lib::dispatch_command};
    LoopbackServer server;
    const std::string loopback;  // http://127.0.0.1:<port>, an origin no grant names
    const std::string localhost; // the same server as http://localhost:<port>, an origin the grants name
};

TEST_F(HostileBridgeCallers, BlobArgumentsFromARefusedOriginAreRefused) {
    WebKitWebView* view = bridge_app.open("main", loopback + "/page");
    ASSERT_TRUE(view);
    const std::string answers = bridge_app.run(view, kHostileArguments);
    EXPECT_EQ(nlohmann::json::parse(answers, nullptr, false), repeated(kRefused, 5)) << answers;
}

TEST_F(HostileBridgeCallers, BlobArgumentsFromAnAdmittedPageTravelAsTheirJson) {
    WebKitWebView* view = bridge_app.open("main", localhost + "/page");
    ASSERT_TRUE(view);
    hide_main();
    const std::string answers = bridge_app.run(view, kHostileArguments);
    EXPECT_EQ(nlohmann::json::parse(answers, nullptr, false), repeated("ok null", 5)) << answers;
    EXPECT_TRUE(main_visible());
}

TEST_F(HostileBridgeCallers, BlobArgumentsFromASandboxedFrameOfAnAdmittedPageAreRefused) {
    WebKitWebView* view = bridge_app.open("main", localhost + "/sandbox-framed?" + loopback);
    ASSERT_TRUE(view);
    hide_main();
    const std::string answers = bridge_app.run(view, ask_frame("hostile"));
    EXPECT_EQ(nlohmann::json::parse(answers, nullptr, false), repeated(kRefused, 5)) << answers;
    EXPECT_FALSE(main_visible());
    EXPECT_EQ(bridge_app.run(view, settle_call("show_main_window")), "ok null");
}

TEST_F(HostileBridgeCallers, SandboxedDocumentsAreRefused) {
    struct Case {
        std::string name;
        std::string page;
        std::string script; // run in the top frame
    };
    const std::vector<Case> cases = {
        {"policy sandbox", localhost + "/csp-sandbox", settle_call("show_main_window")},
        {"policy sandbox that allows nothing else", localhost + "/csp-sandbox-strict",
         settle_call("show_main_window")},
        {"sandboxed iframe of the same origin", localhost + "/sandbox-framed?" + localhost,
         ask_frame("call")},
    };
    for (const Case& c : cases) {
        WebKitWebView* view = bridge_app.open("main", c.page);
        ASSERT_TRUE(view) << c.name;
        hide_main();
        EXPECT_EQ(bridge_app.run(view, c.script), kRefused) << c.name;
        EXPECT_FALSE(main_visible()) << c.name;
        (void)zs::get_window(bridge_app.app(), "main")->close();
        ASSERT_TRUE(bridge_app.run_until([&] { return !zs::get_window(bridge_app.app(), "main"); }))
            << c.name;
    }
}

TEST_F(HostileBridgeCallers, EveryFrameIsJudgedByItsOwnDocumentsOrigin) {
    nlohmann::json calling = kCallingScript;
    struct Case {
        std::string name;
        std::string attributes; // of an iframe in an admitted page
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"srcdoc of the same origin", "{ srcdoc: " + calling.dump() + " }", "ok null"},
        {"about:blank written by its creator",
         "{ src: 'about:blank', onload() { if (!this.written) { this.written = true; "
         "this.contentDocument.write(" +
             calling.dump() + "); } } }",
         "ok null"},
        {"sandboxed srcdoc", "{ srcdoc: " + calling.dump() + ", sandbox: 'allow-scripts' }", kRefused},
        {"data: document", "{ src: 'data:text/html,' + encodeURIComponent(" + calling.dump() + ") }",
         kRefused},
        {"another origin", "{ src: '" + loopback + "/calling' }", kRefused},
        {"srcdoc in a frame of another origin", "{ src: '" + loopback + "/srcdoc-framed' }", kRefused},
    };
    WebKitWebView* view = bridge_app.open("main", localhost + "/page");
    ASSERT_TRUE(view);
    for (const Case& c : cases) {
        hide_main();
        EXPECT_EQ(bridge_app.run(view, frame_answer(c.attributes)), c.answer) << c.name;
        EXPECT_EQ(main_visible(), c.answer == "ok null") << c.name;
    }
    // Workers have no bridge at all.
    EXPECT_EQ(bridge_app.run(view, R"(
const worker = new Worker(URL.createObjectURL(new Blob(['postMessage(typeof self.__ZS_INTERNALS__)'])));
return await new Promise((resolve) => { worker.onmessage = (event) => resolve(event.data); });)"),
              "undefined");
}

TEST_F(HostileBridgeCallers, AFrameCannotClaimTheOriginOfTheDocumentAfterIt) {
    // A refused page keeps the invoke of its own-origin frame, whose frame then shows an admitted page: the
    // kept invoke speaks for the document it was made for, which has gone.
    WebKitWebView* view = bridge_app.open("main", loopback + "/page");
    ASSERT_TRUE(view);
    hide_main();
    const std::string answers = bridge_app.run(view, R"(
const settle = (p) => p.then((v) => 'ok ' + JSON.stringify(v), (e) => 'error ' + JSON.stringify(e));
const frame = document.createElement('iframe');
frame.src = '/page';
await new Promise((resolve) => { frame.onload = resolve; document.body.append(frame); });
const kept = frame.contentWindow.__ZS_INTERNALS__.invoke;
frame.src = ')" + localhost + R"(/page';
await new Promise((resolve) => { frame.onload = resolve; });
const afterNavigation = await settle(kept('show_main_window', {}));
frame.remove();
const afterRemoval = await settle(kept('show_main_window', {}));
return JSON.stringify([afterNavigation, afterRemoval]);)");
    EXPECT_EQ(nlohmann::json::parse(answers, nullptr, false), repeated(kRefused, 2)) << answers;
    EXPECT_FALSE(main_visible());
}

TEST_F(HostileBridgeCallers, AKeptInvokeOfARemovedFrameIsRefused) {
    // Frames of the admitted page's own origin, removed in the same task that loaded them: the document
    // their kept invoke speaks for has gone, however soon it is called.
    struct Case {
        std::string name;
        std::string attributes;
    };
    const std::vector<Case> cases = {
        {"src frame", "{ src: '/page' }"},
        {"srcdoc frame", "{ srcdoc: '<p>made here</p>' }"},
    };
    WebKitWebView* view = bridge_app.open("main", localhost + "/page");
    ASSERT_TRUE(view);
    for (const Case& c : cases) {
        hide_main();
        const std::string answers = bridge_app.run(view, R"(
const settle = (p) => p.then((v) => 'ok ' + JSON.stringify(v), (e) => 'error ' + JSON.stringify(e));
const frame = document.createElement('iframe');
Object.assign(frame, )" + c.attributes + R"();
await new Promise((resolve) => { frame.onload = resolve; document.body.append(frame); });
const kept = frame.contentWindow.__ZS_INTERNALS__.invoke;
frame.remove();
const atOnce = settle(kept('show_main_window', {}));
await new Promise((resolve) => setTimeout(resolve, 0));
const later = settle(kept('show_main_window', {}));
return JSON.stringify([await atOnce, await later]);)");
        EXPECT_EQ(nlohmann::json::parse(answers, nullptr, false), repeated(kRefused, 2)) << c.name << answers;
        EXPECT_FALSE(main_visible()) << c.name;
    }
}

TEST_F(HostileBridgeCallers, DocumentsThatCallWhileTheyGoAwayLeaveThePageWhole) {
    WebKitWebView* view = bridge_app.open("main", localhost + "/page");
    ASSERT_TRUE(view);
    const std::string answers = bridge_app.run(view, R"(
const settle = (p) => p.then((v) => 'ok ' + JSON.stringify(v), (e) => 'error ' + JSON.stringify(e));
const answers = [];
for (const event of ['pagehide', 'unload']) {
  const frame = document.createElement('iframe');
  frame.src = '/page';
  await new Promise((resolve) => { frame.onload = resolve; document.body.append(frame); });
  const child = frame.contentWindow;
  const invoke = child.__ZS_INTERNALS__.invoke;
  child.addEventListener(event, () => { answers.push(settle(invoke('show_main_window', {}))); });
  frame.remove();
}
answers.push(settle(window.__ZS_INTERNALS__.invoke('show_main_window', {})));
return JSON.stringify(await Promise.all(answers));)");
    // Each call from a going document is settled; whether it still counts as its origin's is the engine's
    // to say, so only the top frame's answer is fixed.
    auto settled = nlohmann::json::parse(answers, nullptr, false);
    ASSERT_TRUE(settled.is_array() && !settled.empty()) << answers;
    EXPECT_EQ(settled.back(), "ok null") << answers;
    EXPECT_EQ(bridge_app.run(view, settle_call("show_main_window")), "ok null");
}

TEST_F(HostileBridgeCallers, ReplacedGlobalsNeitherBreakNorRedirectTheBridge) {
    struct Case {
        std::string name;
        std::string page;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"admitted page", localhost + "/page", "ok null"},
        {"refused page that claims an admitted origin", loopback + "/page",
         "error Command show_main_window not allowed by ACL"},
    };
    for (const Case& c : cases) {
        WebKitWebView* view = bridge_app.open("main", c.page);
        ASSERT_TRUE(view) << c.name;
        hide_main();
        // What the page replaces is the page's; the bridge keeps the engine's own.
        const std::string answer = bridge_app.run(view, R"(
const invoke = window.__ZS_INTERNALS__.invoke;
const claimed = ')" + localhost + R"(';
Object.defineProperty(window, 'origin', { get: () => claimed });
Object.defineProperty(Document.prototype, 'URL', { get: () => claimed + '/page' });
JSON.stringify = () => '{"forged":true}';
JSON.parse = () => 'forged';
window.String = () => 'get_cache_size';
window.Promise = function () { throw new Error('replaced'); };
Object.freeze = () => { throw new Error('replaced'); };
Object.defineProperty = () => { throw new Error('replaced'); };
Function.prototype.call = () => { throw new Error('replaced'); };
Reflect.apply = () => { throw new Error('replaced'); };
window.Event = function () { throw new Error('replaced'); };
EventTarget.prototype.dispatchEvent = () => { throw new Error('replaced'); };
try {
  return `ok ${await invoke('show_main_window', {})}`;
} catch (error) {
  return `error ${error}`;
})");
        EXPECT_EQ(answer, c.answer) << c.name;
        EXPECT_EQ(main_visible(), c.answer == "ok null") << c.name;
        (void)zs::get_window(bridge_app.app(), "main")->close();
        ASSERT_TRUE(bridge_app.run_until([&] { return !zs::get_window(bridge_app.app(), "main"); }))
            << c.name;
    }
}

} // namespace
