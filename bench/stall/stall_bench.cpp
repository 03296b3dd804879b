// How long the main loop stops turning while a page drives the heavy commands at their documented bounds:
// the program's real services on the GTK backend, a real page calling through the real bridge. A 1 ms
// timeout of high priority notes each turn of the loop; the longest gap between two turns while a case
// runs is its stall. Each case waits on its answers (the page's promises, the prompt's appearance), never
// on a sleep. Prints one line per case and, last, the worst of them; what each case's page saw goes to
// standard error, to check that the case did what it says.

#include "app/lib/dispatch_command.hpp"
#include "bridge_app.hpp"
#include "loopback_server.hpp"
#include "plugins/notification/notification_plugin.hpp"
#include "plugins/shell/shell_plugin.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <functional>
#include <gtk/gtk.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The longest time between two turns of the main loop while it is on.
class StallMonitor {
public:
    // The timer callback holds `this`, so the monitor has to outlive the span up to stop(). Both
    // fields are reset here, so what ran before this call, such as a case's preparation, does not
    // count.
    void start() {
        m_last = Clock::now();
        m_worst = {};
        m_source = g_timeout_add_full(G_PRIORITY_HIGH, 1, &StallMonitor::tick, this, nullptr);
    }
    Clock::duration stop() {
        // While the loop is blocked no tick can run. This last note counts the gap still open
        // since the latest tick, so a stall that lasts right up to the end of the case is not
        // lost.
        note();
        g_source_remove(m_source);
        return m_worst;
    }

private:
    static gboolean tick(void* self) {
        static_cast<StallMonitor*>(self)->note();
        return G_SOURCE_CONTINUE;
    }
    // Ticks at 0, 1, 41 and 42 ms give gaps of 1, 40 and 1, so the worst becomes 40. An idle loop
    // still shows about 1 ms, because the timer's own interval is part of each gap.
    void note() {
        const auto now = Clock::now();
        m_worst = std::max(m_worst, now - m_last);
        m_last = now;
    }

    // Id of the running timer, which stop() needs to remove it. A second start() without a stop()
    // would overwrite it and leave the first timer ticking.
    guint m_source = 0;
    Clock::time_point m_last;
    Clock::duration m_worst{};
};

// The mapped dialog (the permission prompt), if any.
GtkDialog* shown_dialog() {
    // The result is borrowed: the list is freed below, but the widgets in it belong to GTK. If
    // several dialogs are mapped, the last one in the list is returned.
    GtkDialog* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next)
        if (GTK_IS_DIALOG(item->data) && gtk_widget_get_mapped(GTK_WIDGET(item->data)))
            found = GTK_DIALOG(item->data);
    g_list_free(windows);
    return found;
}

// A 2048 x 2048 PNG file, written with the system's own encoder.
bool write_png(const fs::path& path) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 2048, 2048);
    if (!pixbuf)
        return false;
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    // Rows may be padded, so each row is found by the stride and not by 2048 * 4 = 8192.
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < 2048; ++y)
        for (int x = 0; x < 2048; ++x) {
            guchar* p = pixels + y * stride + x * 4;
            // The divisors keep the gradients within a byte: at x = y = 2047 the three colours are
            // 255, 255 and 4094 / 16 = 255, so nothing wraps round.
            p[0] = static_cast<guchar>(x / 8);
            p[1] = static_cast<guchar>(y / 8);
            p[2] = static_cast<guchar>((x + y) / 16);
            p[3] = 255;
        }
    fs::create_directories(path.parent_path());
    // No GError is asked for, so the boolean is the only sign of a failed save. The pixel buffer
    // is released either way.
    const gboolean saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(pixbuf);
    return saved;
}

// `count` small files in `dir`, a hundred to a folder.
void write_files(const fs::path& dir, int count) {
    // File 250 becomes d2/f50. With a count of 100000 this makes a thousand folders, d0 to d999.
    for (int i = 0; i < count; ++i) {
        const fs::path folder = dir / fmt::format("d{}", i / 100);
        // Each folder is created just before its first file; the next 99 files rely on it being
        // there.
        if (i % 100 == 0)
            fs::create_directories(folder);
        const int fd =
            ::open((folder / fmt::format("f{}", i % 100)).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            (void)!::write(fd, "cached", 6);
            ::close(fd);
        }
    }
}

// The user's default handler for mailto: addresses, a program that does nothing.
void install_quiet_mail_handler(const fs::path& home) {
    const fs::path program = home / "quiet-handler";
    // The temporary stream is destroyed at the end of the statement, so the script is written out
    // and closed before it is made executable and could be started.
    std::ofstream(program) << "#!/bin/sh\nexit 0\n";
    fs::permissions(program, fs::perms::owner_all);
    fs::create_directories(home / ".local/share/applications");
    // The entry declares that it handles the mailto scheme, and mimeapps.list below makes it the
    // default. Both must use the same desktop file name, or the default points at nothing.
    std::ofstream(home / ".local/share/applications/zs-bench-quiet.desktop")
        << "[Desktop Entry]\nType=Application\nName=Quiet\nNoDisplay=true\nExec=" << program.string()
        << " %u\nMimeType=x-scheme-handler/mailto;\n";
    fs::create_directories(home / ".config");
    std::ofstream(home / ".config/mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/mailto=zs-bench-quiet.desktop\n";
}

// Page script: settles `call` (an expression giving a promise) into "ok <json>" or "error <json>",
// shortened for the log.
std::string settle(const std::string& call) {
    // The text starts with `return`, so it must be the last statement of a script; callers put
    // their set-up before it. String() is there because JSON.stringify(undefined) gives undefined,
    // which has no slice.
    return "return await (" + call +
           ").then((v) => 'ok ' + String(JSON.stringify(v)).slice(0, 160), "
           "(e) => 'error ' + String(JSON.stringify(e)).slice(0, 160));";
}

// Run once after the page loads; what it puts on `window` stays for the later scripts. tally()
// groups equal outcomes, so two answers of 1 and one refusal "x" become one entry counted 2 and
// one counted 1. The final 'ready' is what main() checks for.
const char* const kPageHelpers = R"(
window.invoke = window.__ZS_INTERNALS__.invoke;
window.tally = (answers) => {
  const seen = {};
  for (const a of answers) {
    const text = a.status === 'fulfilled' ? 'ok ' + JSON.stringify(a.value) : 'error ' + JSON.stringify(a.reason);
    seen[text] = (seen[text] || 0) + 1;
  }
  return JSON.stringify(seen).slice(0, 400);
};
return 'ready';
)";

struct Case {
    const char* name;
    std::function<void()> prepare;    // not measured
    std::function<std::string()> run; // measured: drives the page and waits for its answers
};

} // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    std::vector<std::unique_ptr<zs::Plugin>> plugins;
    plugins.push_back(std::make_unique<zs::plugins::NotificationPlugin>(
        zs::plugins::NotificationPlugin::Options{.on_click = {}, .server = nullptr, .clock = {}}));
    plugins.push_back(zs::plugins::shell_plugin());
    zs::gui::BridgeApp bridge_app{app::lib::dispatch_command, std::move(plugins)};
    // The same page is returned whatever path is asked for.
    zs::gui::LoopbackServer server{[](const zs::gui::HttpRequest&) {
        zs::gui::HttpResponse response;
        response.body = "<!doctype html><title>workspace</title><p>workspace</p>";
        return response;
    }};
    WebKitWebView* view = bridge_app.open_as_declared("main", server.localhost_url("/"));
    if (!view || bridge_app.run(view, kPageHelpers) != "ready") {
        std::fprintf(stderr, "the page did not load\n");
        return 1;
    }
    const fs::path home = bridge_app.home();
    const fs::path data_dir = home / ".local/share/com.zelksolen.desktop";
    const fs::path cache_dir = home / ".cache/com.zelksolen.desktop";
    // The case functions hold this function and the view by reference, so they can only be run
    // while main()'s locals exist. The limit of five minutes leaves room for the slowest cases.
    auto page = [&](const std::string& script) {
        return bridge_app.run(view, script, std::chrono::minutes(5));
    };

    // The order matters, because cases leave state for later ones: window.png and window.image on
    // the page, the PNG in the data folder, and the 100000 cache files, which are written once for
    // the size case and are still there when the clearing case starts.
    const std::vector<Case> cases{
        {"args_16mib_text",
         {},
         [&] {
             // The 11 characters taken off are the JSON around the text, {"text":" and "}, so the
             // whole argument is 16 * 1024 * 1024 = 16,777,216 bytes long.
             return page(settle("invoke('show_main_window', { text: 'x'.repeat(16 * 1024 * 1024 - 11) })"));
         }},
        // Four million byte values: 16,000,010 bytes of text, 64 MB once decoded, both within the bounds.
        {"args_16mib_bytes_array",
         {},
         [&] {
             return page(settle("invoke('plugin:image|from_bytes', { bytes: Array(4000000).fill(255) })"));
         }},
        {"args_deep_nesting",
         {},
         [&] {
             // The loop wraps the empty array 125 times, giving 126 levels; the list and the outer
             // object make 128. Every element is the same chain, which costs the page little
             // memory, but each is written out as 252 brackets. With commas and wrapper that is
             // 16,445,010 characters, still under 16 MiB.
             return page("let chain = []; for (let level = 3; level < 128; level++) chain = [chain];\n" +
                         settle("invoke('show_main_window', { list: Array(65000).fill(chain) })"));
         }},
        {"image_from_bytes_jpeg_64_scans",
         {},
         [&] {
             // Only 15 + 64 * 11 + 2 = 721 bytes are sent, so unlike in the cases above the size
             // of the message plays little part.
             return page(
                 "const frame = [255, 216, 255, 194, 0, 11, 8, 8, 0, 8, 0, 1, 1, 17, 0];\n"
                 "const scan = [255, 218, 0, 8, 1, 1, 0, 1, 63, 0, 0];\n" +
                 settle(
                     "invoke('plugin:image|from_bytes', { bytes: [...frame, ...Array(64).fill(scan).flat(), "
                     "255, 217] })"));
         }},
        {"image_from_bytes_png_2048",
         [&] {
             // Drawing and encoding happen here so that they are not measured. The script waits
             // for the blob, so window.png is complete before the measured call sends it.
             page("const canvas = document.createElement('canvas'); canvas.width = canvas.height = 2048;\n"
                  "const g = canvas.getContext('2d');\n"
                  "const fill = g.createLinearGradient(0, 0, 2048, 2048);\n"
                  "fill.addColorStop(0, '#e04020'); fill.addColorStop(1, '#2040e0');\n"
                  "g.fillStyle = fill; g.fillRect(0, 0, 2048, 2048);\n"
                  "const blob = await new Promise((done) => canvas.toBlob(done, 'image/png'));\n"
                  "window.png = Array.from(new Uint8Array(await blob.arrayBuffer()));\n"
                  "return window.png.length;");
         },
         [&] {
             // The image's id is kept in window.image, which the rgba case and the icon menu case
             // use; this case must run before them.
             return page("window.image = await invoke('plugin:image|from_bytes', { bytes: window.png });\n"
                         "return 'rid ' + window.image;");
         }},
        {"image_rgba_2048",
         {},
         [&] {
             // Four bytes a pixel make 2048 * 2048 * 4 = 16,777,216 bytes. Only the length is
             // returned, which keeps the answer itself out of the log.
             return page("const rgba = await invoke('plugin:image|rgba', { rid: window.image });\n"
                         "return 'bytes ' + rgba.length;");
         }},
        {"image_from_path_png_2048", [&] { write_png(data_dir / "bench-2048.png"); },
         [&] {
             // dump() turns the path into a quoted JSON string, which is also a valid script
             // literal, so a quote or backslash in the path cannot break the script.
             return page(settle("invoke('plugin:image|from_path', { path: " +
                                nlohmann::json((data_dir / "bench-2048.png").string()).dump() + " })"));
         }},
        {"menu_1000_icon_items_one_image",
         {},
         [&] {
             // All the calls are sent before any answer is awaited. The text is changed after the
             // menu is attached to the window, and a refused close is swallowed so that it does
             // not fail the case.
             return page(
                 "const items = await Promise.all(Array.from({ length: 1000 }, (_, i) =>\n"
                 "  invoke('plugin:menu|new', { kind: 'Icon', text: 'item ' + i, icon: window.image })));\n"
                 "const menu = await invoke('plugin:menu|new', { kind: 'Menu', items: items.map((i) => "
                 "i.rid) });\n"
                 "await invoke('plugin:menu|set_as_window_menu', { rid: menu.rid });\n"
                 "await invoke('plugin:menu|set_text', { rid: items[500].rid, text: 'changed' });\n"
                 "await invoke('plugin:resources|close', { rid: menu.rid }).catch(() => {});\n"
                 "return 'items ' + items.length;");
         }},
        {"menu_bar_4084_entries",
         {},
         [&] {
             // The 1020 items are shared by four submenus, which gives 4 + 4 * 1020 = 4084
             // entries. The item renamed at the end sits in all four, so one call concerns four
             // entries.
             return page(
                 "const items = await Promise.all(Array.from({ length: 1020 }, (_, i) =>\n"
                 "  invoke('plugin:menu|new', { kind: 'MenuItem', text: 'item ' + i })));\n"
                 "const rids = items.map((i) => i.rid);\n"
                 "const subs = await Promise.all([0, 1, 2, 3].map((n) =>\n"
                 "  invoke('plugin:menu|new', { kind: 'Submenu', text: 'menu ' + n, items: rids })));\n"
                 "const bar = await invoke('plugin:menu|new', { kind: 'Menu', items: subs.map((s) => s.rid) "
                 "});\n"
                 "await invoke('plugin:menu|set_as_window_menu', { rid: bar.rid });\n"
                 "await invoke('plugin:menu|set_text', { rid: rids[0], text: 'changed' });\n"
                 "return 'entries ' + (4 + 4 * rids.length);");
         }},
        {"window_set_size_16384",
         {},
         [&] {
             return page("await invoke('plugin:window|set_size', { width: 16384, height: 16384 });\n" +
                         settle("invoke('plugin:window|inner_size', {})"));
         }},
        {"get_cache_size_100000_files", [&] { write_files(cache_dir / "WebKit", 100000); },
         [&] { return page(settle("invoke('get_cache_size', {})")); }},
        {"clear_http_cache_only_100000_files",
         {},
         [&] { return page(settle("invoke('clear_http_cache_only', {})")); }},
        {"notification_request_permission_2000",
         {},
         [&] {
             // Every request is received before the prompt is answered: the last call answers after them.
             const std::string sent =
                 page("window.asked = Array.from({ length: 2000 }, () =>\n"
                      "  invoke('plugin:notification|request_permission', {}));\n"
                      "return await invoke('plugin:notification|permission_state', {});");
             if (!bridge_app.run_until([] { return shown_dialog() != nullptr; }))
                 return sent + "; no prompt";
             // The predicate has just held and the loop has not turned since, so the dialog is
             // still there. Only this one response is given, and allSettled below waits until all
             // 2000 requests have an answer.
             gtk_dialog_response(shown_dialog(), GTK_RESPONSE_ACCEPT);
             return sent + "; " + page("return tally(await Promise.allSettled(window.asked));");
         }},
        {"shell_open_300", [&] { install_quiet_mail_handler(home); },
         [&] {
             // Relies on the quiet handler installed in the preparation. allSettled keeps refusals
             // as well, so the tally covers all 300 calls.
             return page("return tally(await Promise.allSettled(Array.from({ length: 300 }, (_, i) =>\n"
                         "  invoke('plugin:shell|open', { path: 'mailto:bench' + i + '@example.com' }))));");
         }},
    };

    StallMonitor monitor;
    std::string worst_case;
    Clock::duration worst{};
    auto ms = [](Clock::duration d) {
        // Rounds to the nearest millisecond: 1.4 prints as 1 and 1.6 as 2.
        return std::llround(std::chrono::duration<double, std::milli>(d).count());
    };
    for (const Case& c : cases) {
        if (c.prepare)
            c.prepare();
        monitor.start();
        const std::string outcome = c.run();
        // Stopped before anything is printed, so writing the log is not part of the stall.
        const Clock::duration stall = monitor.stop();
        std::fprintf(stderr, "%s: %s\n", c.name, outcome.c_str());
        std::printf("stall %s: worst %lld ms\n", c.name, ms(stall));
        // Flushed after each case, so finished results are not left in a buffer if a later case
        // ends the process.
        std::fflush(stdout);
        // On a tie the earlier case keeps the title.
        if (stall > worst) {
            worst = stall;
            worst_case = c.name;
        }
    }
    std::printf("main loop: worst stall %lld ms (%s)\n", ms(worst), worst_case.c_str());
    return 0;
}
