#include "platform/glib/gobject_ptr.hpp"
#include "plugins/shell/url_opener.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

namespace zs::plugins {

namespace {

class GioUrlOpener final : public UrlOpener {
public:
    void open(const std::string& address, Done done) override {
        // The display's launch context gives the handler its start-up notification and focus token.
        gtk::GObjectPtr<GdkAppLaunchContext> context;
        if (GdkDisplay* display = gdk_display_get_default())
            context =
                gtk::GObjectPtr<GdkAppLaunchContext>::adopt(gdk_display_get_app_launch_context(display));
        g_app_info_launch_default_for_uri_async(
            address.c_str(), context ? G_APP_LAUNCH_CONTEXT(context.get()) : nullptr, nullptr,
            [](GObject*, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Done> held(static_cast<Done*>(data));
                gtk::GErrorPtr error;
                if (g_app_info_launch_default_for_uri_finish(result, error.out()))
                    (*held)({});
                else
                    (*held)(fail_message(error ? error->message : "the address could not be opened"));
            },
            new Done(std::move(done)));
    }
};

} // namespace

std::shared_ptr<UrlOpener> desktop_url_opener() {
    return std::make_shared<GioUrlOpener>();
}

} // namespace zs::plugins
