// Pages that attack the command bridge: bodies the engine cannot hand over safely, and documents whose
// origin is opaque (sandboxed by attribute or by policy), on the scheme and on the relay.

#include "app/lib/dispatch_command.hpp"
#include "bridge_app.hpp"
#include "loopback_server.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

namespace {

using zs::gui::BridgeApp;
using zs::gui::HttpRequest;
using zs::gui::HttpResponse;
using zs::gui::LoopbackServer;
using zs::gui::settle_call;

// Sends show_main_window by the scheme with every body kind the engine keeps as a blob; answers a JSON
// list of "<status> <answer>" or "failed" for a request the engine refused to send.
constexpr const char* kHostileBodies = R"(
const send = async (body) => {
  try {
    const response = await fetch('zs-ipc://localhost/show_main_window', { method: 'POST', body });
    return response.status + ' ' + await response.text();
  } catch (error) {
    return 'failed';
  }
};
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

// A frame that runs kHostileBodies, or calls show_main_window through the bridge, when its parent asks.
const std::string kFramePage = std::string(R"(<script>
window.addEventListener('message', async (event) => {
  let answer;
  if (event.data === 'hostile') {
    answer = await (async () => {)") +
                               kHostileBodies + R"(})();
  } else if (event.data === 'call') {
    answer = await window.__ZS_INTERNALS__.invoke('show_main_window', {}).then(
      (v) => 'ok ' + JSON.stringify(v), (e) => 'error ' + JSON.stringify(e));
  } else {
    return;
  }
  parent.postMessage({ answer }, '*');
});
</script>)";

std::string ask_frame(const std::string& request) {
    return R"(return await new Promise((resolve) => {
  window.addEventListener('message', (event) => { if (event.data && event.data.answer) resolve(event.data.answer); });
  document.querySelector('iframe').contentWindow.postMessage(')" +
           request + R"(', '*');
});)";
}

nlohmann::json repeated(const std::string& answer, std::size_t times) {
    return nlohmann::json(std::vector<std::string>(times, answer));
}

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
        } else if (target.starts_with("/sandbox-framed?")) {
            // A sandboxed iframe of the same origin: its document's origin is opaque all the same.
            response.body = "<iframe sandbox=\"allow-scripts\" src=\"" + query + "/frame\"></iframe>";
        } else if (target == "/csp-sandbox") {
            response.headers.emplace_back("Content-Security-Policy", "sandbox allow-scripts");
            response.body = "<p>sandboxed by its policy</p>";
        } else if (target == "/csp-sandbox-blocked") {
            // Sandboxed, and the scheme blocked too: the top frame's calls go by the relay.
            response.headers.emplace_back("Content-Security-Policy",
                                          "sandbox allow-scripts; default-src 'self' 'unsafe-inline'");
            response.body = "<p>sandboxed, and nothing but itself</p>";
        } else {
            response.body = "<p>page</p>";
        }
        return response;
    }

    bool main_visible() { return bridge_app.window_visible("main"); }

    BridgeApp bridge_app{app::lib::dispatch_command};
    LoopbackServer server;
    const std::string loopback;  // http://127.0.0.1:<port>, an origin no grant names
    const std::string localhost; // the same server as http://localhost:<port>, an origin the grants name
};

TEST_F(HostileBridgeCallers, BlobBodiesFromARefusedOriginAreRefused) {
    WebKitWebView* view = bridge_app.open("main", loopback + "/page");
    ASSERT_TRUE(view);
    const std::string answers = bridge_app.run(view, kHostileBodies);
    EXPECT_EQ(nlohmann::json::parse(answers, nullptr, false),
              repeated(R"(400 "Command show_main_window not allowed by ACL")", 5))
        << answers;
}

TEST_F(HostileBridgeCallers, BlobBodiesFromAnAdmittedPageAreRejectedReadably) {
    WebKitWebView* view = bridge_app.open("main", localhost + "/page");
    ASSERT_TRUE(view);
    (void)bridge_app.app().get_window("main")->hide();
    const std::string answers = bridge_app.run(view, kHostileBodies);
    // The arguments travel beside the body, never in it: a body alone carries none.
    EXPECT_EQ(nlohmann::json::parse(answers, nullptr, false),
              repeated(R"(400 "Command show_main_window: arguments are not valid JSON")", 5))
        << answers;
    EXPECT_FALSE(main_visible());
    EXPECT_EQ(bridge_app.run(view, settle_call("show_main_window")), "ok null");
    EXPECT_TRUE(main_visible());
}

TEST_F(HostileBridgeCallers, BlobBodiesFromASandboxedFrameOfAnAdmittedPageAreRefused) {
    WebKitWebView* view = bridge_app.open("main", localhost + "/sandbox-framed?" + loopback);
    ASSERT_TRUE(view);
    const std::string answers = bridge_app.run(view, ask_frame("hostile"));
    EXPECT_EQ(nlohmann::json::parse(answers, nullptr, false),
              repeated(R"(400 "Command show_main_window not allowed by ACL")", 5))
        << answers;
    EXPECT_EQ(bridge_app.run(view, settle_call("show_main_window")), "ok null");
}

TEST_F(HostileBridgeCallers, SandboxedDocumentsAreRefusedOnEveryTransport) {
    struct Case {
        std::string name;
        std::string page;
        std::string script; // run in the top frame
    };
    const std::vector<Case> cases = {
        {"policy sandbox, by the scheme", localhost + "/csp-sandbox", settle_call("show_main_window")},
        {"policy sandbox, by the relay", localhost + "/csp-sandbox-blocked", settle_call("show_main_window")},
        {"sandboxed iframe of the same origin", localhost + "/sandbox-framed?" + localhost,
         ask_frame("call")},
    };
    for (const Case& c : cases) {
        WebKitWebView* view = bridge_app.open("main", c.page);
        ASSERT_TRUE(view) << c.name;
        (void)bridge_app.app().get_window("main")->hide();
        EXPECT_EQ(bridge_app.run(view, c.script), R"(error "Command show_main_window not allowed by ACL")")
            << c.name;
        EXPECT_FALSE(main_visible()) << c.name;
        (void)bridge_app.app().get_window("main")->close();
        ASSERT_TRUE(bridge_app.run_until([&] { return !bridge_app.app().get_window("main"); })) << c.name;
    }
}

} // namespace
