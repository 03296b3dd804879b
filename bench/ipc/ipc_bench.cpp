// Page -> native -> page round trips of a trivial command (show_main_window on a visible window): our
// command bridge against WebKit's plain script-message handler with reply doing the same (reveal "main",
// answer null), which is the floor; and, for the cost of the road alone, a call the bridge refuses at once
// against that handler answering null with no command at all. The page is cross-origin isolated, so
// performance.now() is fine-grained. Rounds rotate which path goes first, and each ratio is taken within a
// round, so a machine that is busier in one round than in another moves both sides of it alike.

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

// The loops, as the body of an async function; `call` is the page expression of one call. A burst of
// concurrent calls takes tens of milliseconds, where one disturbance shows: each round takes the middle one
// of kBursts.
constexpr int kBursts = 5;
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
const bursts = [];
for (let burst = 0; burst < )" +
           std::to_string(kBursts) + R"(; burst++) {
  start = performance.now();
  await Promise.all(Array.from({ length: )" +
           std::to_string(concurrent) + R"( }, call));
  bursts.push(performance.now() - start);
}
const concurrentTotal = bursts.sort((a, b) => a - b)[bursts.length >> 1];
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

    struct Path {
        const char* name;
        std::string call;
        std::vector<Figures> rounds{};
    };
    Path paths[] = {
        {"bridge", "window.__ZS_INTERNALS__.invoke('show_main_window', {})"},
        {"plain", "window.webkit.messageHandlers.plain.postMessage(null)"},
        {"refused", "window.__ZS_INTERNALS__.invoke('nope', {}).catch(() => null)"},
        {"bare", "window.webkit.messageHandlers.bare.postMessage(null)"},
    };
    for (const Path& path : paths) // warm every path up
        measure(app, view, path.call, 1000, 100);

    std::printf("%d sequential awaited calls; %d concurrent, the middle of %d bursts; times in ms\n",
                kSequential, kConcurrent, kBursts);
    std::printf("%-6s %-8s %9s %9s %11s %11s\n", "round", "path", "median", "p99", "sequential",
                "concurrent");
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < std::size(paths); ++i) {
            Path& path = paths[(i + static_cast<std::size_t>(round)) % std::size(paths)];
            Figures f = measure(app, view, path.call, kSequential, kConcurrent);
            if (!f.isolated)
                std::printf("warning: the page is not cross-origin isolated; performance.now() is coarse\n");
            std::printf("%-6d %-8s %9.3f %9.3f %11.1f %11.1f\n", round + 1, path.name, f.median, f.p99,
                        f.sequential, f.concurrent);
            path.rounds.push_back(f);
        }
    }
    // Each figure of one path over another, per round; then the median of those ratios over the rounds
    // and their spread (lowest-highest).
    auto compare = [&](const Path& path, const Path& floor) {
        struct Spread {
            double median, low, high;
        };
        auto over_rounds = [&](double Figures::*figure) {
            std::vector<double> ratios;
            for (int round = 0; round < rounds; ++round)
                ratios.push_back(path.rounds[static_cast<std::size_t>(round)].*figure /
                                 floor.rounds[static_cast<std::size_t>(round)].*figure);
            std::sort(ratios.begin(), ratios.end());
            return Spread{ratios[ratios.size() / 2], ratios.front(), ratios.back()};
        };
        const Spread median = over_rounds(&Figures::median);
        const Spread p99 = over_rounds(&Figures::p99);
        const Spread sequential = over_rounds(&Figures::sequential);
        const Spread concurrent = over_rounds(&Figures::concurrent);
        std::printf(
            "%s/%s: median %.2f (%.2f-%.2f), p99 %.2f (%.2f-%.2f), sequential total %.2f (%.2f-%.2f), "
            "concurrent total %.2f (%.2f-%.2f)\n",
            path.name, floor.name, median.median, median.low, median.high, p99.median, p99.low, p99.high,
            sequential.median, sequential.low, sequential.high, concurrent.median, concurrent.low,
            concurrent.high);
    };
    std::printf("median over %d rounds of each round's ratio (lowest-highest):\n", rounds);
    compare(paths[0], paths[1]);
    compare(paths[2], paths[3]);
    return 0;
}
