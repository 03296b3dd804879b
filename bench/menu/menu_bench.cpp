// What a page's menu costs the window while the page changes it, measured in the page through the real
// bridge (the main thread is busy for as long as a call takes): one set_text on a menu bar of 4,084 entries
// (4 submenus of 1,020 items), and set_as_window_menu of one submenu of 1,000 icon items that share one
// 2048x2048 image, then how long until the bar shows their icons. Each round makes its menus anew.

#include "app/lib/dispatch_command.hpp"
#include "bridge_app.hpp"
#include "loopback_server.hpp"
#include "platform/services/menu/menu_widgets_gtk.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>
#include <webkit2/webkit2.h>

namespace {

constexpr int kEdits = 200;

// Builds the bar, shows it, then changes one item's text kEdits times; answers the times in ms.
constexpr const char* kBarEdits = R"(const invoke = window.__ZS_INTERNALS__.invoke;
const made = [];
const make = async (args) => {
  made.push((await invoke('plugin:menu|new', args)).rid);
  return made[made.length - 1];
};
const submenus = [];
let target = 0;
for (let s = 0; s < 4; ++s) {
  const items = [];
  for (let i = 0; i < 1020; ++i)
    items.push(await make({ kind: 'MenuItem', text: `Item ${s}.${i}` }));
  if (s === 2)
    target = items[500];
  submenus.push(await make({ kind: 'Submenu', text: `Menu ${s}`, items }));
}
const menu = await make({ kind: 'Menu', items: submenus });
let start = performance.now();
await invoke('plugin:menu|set_as_window_menu', { rid: menu });
const shown = performance.now() - start;
const times = [];
for (let i = 0; i < EDITS; ++i) {
  start = performance.now();
  await invoke('plugin:menu|set_text', { rid: target, text: `Changed ${i}` });
  times.push(performance.now() - start);
}
for (const rid of made)
  await invoke('plugin:resources|close', { rid });
times.sort((a, b) => a - b);
return JSON.stringify({ shown, median: times[times.length >> 1], max: times[times.length - 1],
                        total: times.reduce((a, b) => a + b, 0) });)";

// Makes 1,000 icon items on one image and shows them; answers the time of set_as_window_menu in ms.
constexpr const char* kIconMenu = R"(const invoke = window.__ZS_INTERNALS__.invoke;
const made = window.made = [];
const make = async (args) => {
  made.push((await invoke('plugin:menu|new', args)).rid);
  return made[made.length - 1];
};
const image = await invoke('plugin:image|from_bytes', { bytes: window.png });
const items = [];
for (let i = 0; i < 1000; ++i)
  items.push(await make({ kind: 'Icon', text: `Icon ${i}`, icon: image }));
const icons = await make({ kind: 'Submenu', text: 'Icons', items });
window.icon_menu = await make({ kind: 'Menu', items: [icons] });
await invoke('plugin:resources|close', { rid: image });
const start = performance.now();
await invoke('plugin:menu|set_as_window_menu', { rid: window.icon_menu });
return String(performance.now() - start);)";

// A PNG of 2048x2048 pixels of one colour, as a page's byte array.
std::string png_bytes() {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 2048, 2048);
    gdk_pixbuf_fill(pixbuf, 0x3070b0ff);
    gchar* data = nullptr;
    gsize size = 0;
    gdk_pixbuf_save_to_buffer(pixbuf, &data, &size, "png", nullptr, nullptr);
    g_object_unref(pixbuf);
    std::string out = "[";
    for (gsize i = 0; i < size; ++i)
        out += (i ? "," : "") + std::to_string(static_cast<unsigned char>(data[i]));
    g_free(data);
    return out + "]";
}

GtkWidget* menu_bar_of(WebKitWebView* view) {
    GtkWidget* box = gtk_widget_get_parent(GTK_WIDGET(view));
    GList* children = gtk_container_get_children(GTK_CONTAINER(box));
    GtkWidget* bar = nullptr;
    for (GList* node = children; node; node = node->next)
        if (GTK_IS_MENU_BAR(node->data))
            bar = GTK_WIDGET(node->data);
    g_list_free(children);
    return bar;
}

// Whether the last entry of the bar's first submenu shows a picture.
bool last_icon_shown(WebKitWebView* view) {
    GtkWidget* bar = menu_bar_of(view);
    GList* tops = bar ? gtk_container_get_children(GTK_CONTAINER(bar)) : nullptr;
    GtkWidget* submenu = tops ? gtk_menu_item_get_submenu(GTK_MENU_ITEM(tops->data)) : nullptr;
    g_list_free(tops);
    if (!submenu)
        return false;
    GList* entries = gtk_container_get_children(GTK_CONTAINER(submenu));
    GList* last = g_list_last(entries);
    GtkWidget* box = last ? gtk_bin_get_child(GTK_BIN(last->data)) : nullptr;
    g_list_free(entries);
    if (!box || !GTK_IS_BOX(box))
        return false;
    GList* parts = gtk_container_get_children(GTK_CONTAINER(box));
    const bool shown = parts && GTK_IS_IMAGE(parts->data) && gtk_image_get_pixbuf(GTK_IMAGE(parts->data));
    g_list_free(parts);
    return shown;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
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
    const std::string edits = std::regex_replace(kBarEdits, std::regex("EDITS"), std::to_string(kEdits));
    const std::string png = "window.png = " + png_bytes() + "; return 'ok';";

    std::printf("bar of 4,084 entries: set_as_window_menu, then %d set_text (ms)\n", kEdits);
    std::printf("%-6s %10s %10s %10s %10s\n", "round", "shown", "median", "max", "total");
    for (int round = 0; round < rounds; ++round) {
        const std::string text = app.run(view, edits, std::chrono::minutes(10));
        auto f = nlohmann::json::parse(text, nullptr, false);
        if (!f.is_object()) {
            std::fprintf(stderr, "the page answered: %s\n", text.c_str());
            return 1;
        }
        std::printf("%-6d %10.2f %10.3f %10.3f %10.1f\n", round + 1, f["shown"].get<double>(),
                    f["median"].get<double>(), f["max"].get<double>(), f["total"].get<double>());
    }

    std::printf(
        "1,000 icon items on one 2048x2048 image: set_as_window_menu, then until the icons show (ms)\n");
    std::printf("%-6s %10s %10s %10s\n", "round", "call", "shown", "scalings");
    for (int round = 0; round < rounds; ++round) {
        if (app.run(view, png) != "ok")
            return 1;
        const std::size_t scalings = zs::gtk::menu_icon_scalings();
        const std::string call = app.run(view, kIconMenu, std::chrono::minutes(10));
        const auto start = std::chrono::steady_clock::now();
        if (!app.run_until([&] { return last_icon_shown(view); }, std::chrono::minutes(2))) {
            std::fprintf(stderr, "the icons were not shown (the page answered %s)\n", call.c_str());
            return 1;
        }
        // From the call's start: what the page waited, then what the bar still took.
        const double shown =
            std::atof(call.c_str()) +
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("%-6d %10.2f %10.1f %10zu\n", round + 1, std::atof(call.c_str()), shown,
                    zs::gtk::menu_icon_scalings() - scalings);
        app.run(view, "for (const rid of window.made) "
                      "await window.__ZS_INTERNALS__.invoke('plugin:resources|close', { rid }); "
                      "return 'ok';");
    }
    return 0;
}
