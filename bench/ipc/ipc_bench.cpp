// Page -> native -> page round trips of a trivial command (show_main_window on a visible window): our
// command bridge against WebKit's plain script-message handler with reply doing the same (reveal "main",
// answer null), which is the floor; and, for reference, that handler answering null with no command at
// all, and a fetch to a custom scheme whose handler answers null at once (the transport the bridge uses,
// without the bridge). The page is cross-origin isolated, so performance.now() is fine-grained. Rounds rotate
// which path goes first.

#include "app/lib/dispatch_command.hpp"
#include "app/main_window/main_window.hpp"
#include "bridge_app.hpp"
#include "loopback_server.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>
#include <webkit2/webkit2.h>

namespace {

constexpr int kSequential = 10'000;
constexpr int kConcurrent = 1'000;

// `app` is null for the bare handler, which runs no command.
gboolean answer_null(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                     const zs::AppHandle* app) {
    if (app)
        app::main_window::reveal_main_window(*app);
    JSCValue* null_value = jsc_value_new_null(jsc_value_get_context(message));
    webkit_script_message_reply_return_value(reply, null_value);
    g_object_unref(null_value);
    return TRUE;
}

void answer_fetch(WebKitURISchemeRequest* request, void*) {
    static constexpr char kNull[] = "null";
    GInputStream* body = g_memory_input_stream_new_from_data(kNull, 4, nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, 4);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(body);
}

// The loops, as the body of an async function; `call` is the page expression of one call.
std::string loops(const std::string& call, int sequential, int concurrent) {
    return "const call = () => " + call + ";\n" + R"(
const times = new Float64Array()" +
           std::to_string(sequential) + R"();
let start = performance.now();
for (let i = 0; i < times.length; i++) {
  const t0 = performance.now();
  await call();
  times[i] = performance.now() - t0;
}
const sequentialTotal = performance.now() - start;
times.sort();
start = performance.now();
await Promise.all(Array.from({ length: )" +
           std::to_string(concurrent) + R"( }, call));
const concurrentTotal = performance.now() - start;
return JSON.stringify({
  median: times[times.length >> 1], p99: times[Math.floor(times.length * 0.99)],
  sequential: sequentialTotal, concurrent: concurrentTotal, isolated: crossOriginIsolated });)";
}

struct Figures {
    double median = 0, p99 = 0, sequential = 0, concurrent = 0;
    bool isolated = false;
};

Figures measure(zs::gui::BridgeApp& app, WebKitWebView* view, const std::string& call, int sequential,
                int concurrent) {
    const std::string text = app.run(view, loops(call, sequential, concurrent), std::chrono::minutes(10));
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (!parsed.is_object()) {
        std::fprintf(stderr, "the page answered: %s\n", text.c_str());
        std::exit(1);
    }
    return {parsed["median"], parsed["p99"], parsed["sequential"], parsed["concurrent"], parsed["isolated"]};
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    gtk_init(&argc, &argv);
    zs::gui::BridgeApp app(app::lib::dispatch_command);
    zs::gui::LoopbackServer server([](const zs::gui::HttpRequest&) {
        zs::gui::HttpResponse page;
        page.headers = {{"Cross-Origin-Opener-Policy", "same-origin"},
                        {"Cross-Origin-Embedder-Policy", "require-corp"}};
        page.body = "<p>bench</p>";
        return page;
    });
    const std::string url =
        std::regex_replace(server.url("/bench"), std::regex("127\\.0\\.0\\.1"), "localhost");
    WebKitWebView* view = app.open("main", url);
    if (!view) {
        std::fprintf(stderr, "cannot open %s\n", url.c_str());
        return 1;
    }
    const zs::AppHandle handle = app.app();
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
    for (const char* name : {"plain", "bare"})
        webkit_user_content_manager_register_script_message_handler_with_reply(manager, name, nullptr);
    g_signal_connect(manager, "script-message-with-reply-received::plain", G_CALLBACK(answer_null),
                     const_cast<zs::AppHandle*>(&handle));
    g_signal_connect(manager, "script-message-with-reply-received::bare", G_CALLBACK(answer_null), nullptr);
    WebKitWebContext* context = webkit_web_view_get_context(view);
    webkit_web_context_register_uri_scheme(context, "zs-bench", answer_fetch, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "zs-bench");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "zs-bench");

    struct Path {
        const char* name;
        std::string call;
        std::vector<Figures> rounds{};
    };
    Path paths[] = {
        {"bridge", "window.__ZS_INTERNALS__.invoke('show_main_window', {})"},
        {"plain", "window.webkit.messageHandlers.plain.postMessage(null)"},
        {"bare", "window.webkit.messageHandlers.bare.postMessage(null)"},
        {"fetch", "fetch('zs-bench://localhost/x', { method: 'POST', body: '{}' }).then((r) => r.json())"}};
    for (const Path& path : paths) // warm every path up
        measure(app, view, path.call, 1000, 100);

    std::printf("%d sequential awaited calls, %d concurrent; times in ms\n", kSequential, kConcurrent);
    std::printf("%-6s %-7s %9s %9s %11s %11s\n", "round", "path", "median", "p99", "sequential",
                "concurrent");
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < std::size(paths); ++i) {
            Path& path = paths[(i + static_cast<std::size_t>(round)) % std::size(paths)];
            Figures f = measure(app, view, path.call, kSequential, kConcurrent);
            if (!f.isolated)
                std::printf("warning: the page is not cross-origin isolated; performance.now() is coarse\n");
            std::printf("%-6d %-7s %9.3f %9.3f %11.1f %11.1f\n", round + 1, path.name, f.median, f.p99,
                        f.sequential, f.concurrent);
            path.rounds.push_back(f);
        }
    }
    // The median over the rounds of each figure: one round disturbed by other work on the machine moves it
    // little.
    auto typical = [](const Path& path, double Figures::*figure) {
        std::vector<double> values;
        for (const Figures& f : path.rounds)
            values.push_back(f.*figure);
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    std::printf("median over %d rounds:\n", rounds);
    for (const Path& path : paths)
        std::printf("%-6s %-7s %9.3f %9.3f %11.1f %11.1f\n", "", path.name, typical(path, &Figures::median),
                    typical(path, &Figures::p99), typical(path, &Figures::sequential),
                    typical(path, &Figures::concurrent));
    for (const Path& floor : {paths[1], paths[2], paths[3]}) {
        auto ratio = [&](double Figures::*figure) {
            return typical(paths[0], figure) / typical(floor, figure);
        };
        std::printf("bridge/%s: median %.2f, p99 %.2f, sequential total %.2f, concurrent total %.2f\n",
                    floor.name, ratio(&Figures::median), ratio(&Figures::p99), ratio(&Figures::sequential),
                    ratio(&Figures::concurrent));
    }
    return 0;
}
