#include "platform/glib/gobject_ptr.hpp"
#include "plugins/shell/url_opener.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

namespace zs::plugins {

namespace {

struct Launch {
    gtk::GObjectPtr<GAppInfo> handler; // empty when the scheme has none registered
    std::string address;
    UrlOpener::Done done;
};

template <gboolean (*Finish)(GObject*, GAsyncResult*, GError**)>
void answer(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<UrlOpener::Done> done(static_cast<UrlOpener::Done*>(data));
    gtk::GErrorPtr error;
    if (Finish(source, result, error.out()))
        (*done)({});
    else
        (*done)(fail_message(error ? error->message : "the address could not be opened"));
}

gboolean launched_default(GObject*, GAsyncResult* result, GError** error) {
    return g_app_info_launch_default_for_uri_finish(result, error);
}

gboolean launched_handler(GObject* handler, GAsyncResult* result, GError** error) {
    return g_app_info_launch_uris_finish(G_APP_INFO(handler), result, error);
}

// Main thread: the launch context is the display's.
void start(Launch& launch) {
    // The display's launch context gives the handler its start-up notification and focus token.
    gtk::GObjectPtr<GdkAppLaunchContext> context;
    if (GdkDisplay* display = gdk_display_get_default())
        context = gtk::GObjectPtr<GdkAppLaunchContext>::adopt(gdk_display_get_app_launch_context(display));
    GAppLaunchContext* launch_context = context ? G_APP_LAUNCH_CONTEXT(context.get()) : nullptr;
    auto* done = new UrlOpener::Done(std::move(launch.done));
    if (!launch.handler) {
        // No handler for the scheme: GIO's own search gives the answer and its reason, as it always has.
        g_app_info_launch_default_for_uri_async(launch.address.c_str(), launch_context, nullptr,
                                                answer<launched_default>, done);
        return;
    }
    GList uris{.data = launch.address.data(), .next = nullptr, .prev = nullptr};
    g_app_info_launch_uris_async(launch.handler.get(), &uris, launch_context, nullptr,
                                 answer<launched_handler>, done);
}

class GioUrlOpener final : public UrlOpener {
public:
    void open(const std::string& address, Done done) override {
        auto pending =
            std::make_unique<Launch>(Launch{.handler = {}, .address = address, .done = std::move(done)});
        // Here on the pool, the slow part: the scheme's handler from the desktop's caches and files.
        if (gtk::GCharPtr scheme(g_uri_parse_scheme(address.c_str())); scheme && *scheme.get())
            pending->handler =
                gtk::GObjectPtr<GAppInfo>::adopt(g_app_info_get_default_for_uri_scheme(scheme.get()));
        g_main_context_invoke_full(
            nullptr, G_PRIORITY_DEFAULT,
            [](gpointer data) {
                start(*static_cast<Launch*>(data));
                return G_SOURCE_REMOVE;
            },
            pending.release(), [](gpointer data) { delete static_cast<Launch*>(data); });
    }
};

} // namespace

std::shared_ptr<UrlOpener> desktop_url_opener() {
    return std::make_shared<GioUrlOpener>();
}

} // namespace zs::plugins
