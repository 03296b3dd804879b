#include "platform/backend/backend_gtk.hpp"

#include "platform/gtk/gtk_event_loop.hpp"
#include "platform/runtime/app_info.hpp"
#include "platform/services/image/image_decoder_gtk.hpp"
#include "platform/services/menu/menu_service_gtk.hpp"
#include "platform/services/menu/menu_widgets_gtk.hpp"
#include "platform/services/tray/status_item_service_gtk.hpp"
#include "platform/services/webview/bridge_extension_gtk.hpp"
#include "platform/services/window/menu_display_gtk.hpp"
#include "platform/services/window/window_icons_gtk.hpp"

#include <gtk/gtk.h>

namespace zs::gtk {

Result<std::shared_ptr<Services>> create_backend(const RuntimeOptions& given, BackendHooks hooks) {
    // Without its extension no page could reach the command bridge: that is a broken installation.
    RuntimeOptions options = given;
    if (options.web_extension_dir.empty()) {
        auto found = default_web_extension_dir();
        if (!found)
            return fail(found.error());
        options.web_extension_dir = std::move(*found);
    }
    if (auto extension = verify_web_extension(options.web_extension_dir); !extension)
        return fail(extension.error());
    // The windows' WM_CLASS (and app id) name the program as its desktop entry's StartupWMClass does,
    // whatever name it was started by. Parsing the arguments derives the class from the name, capitalised,
    // and opening the display gives the client leader window the class of that moment: so the class is set
    // in between, and the leader and every window carry the same one.
    if (!options.identifier.empty())
        g_set_prgname(options.identifier.c_str());
    gtk_parse_args(nullptr, nullptr);
    if (!options.identifier.empty())
        gdk_set_program_class(options.identifier.c_str());
    if (!gtk_init_check(nullptr, nullptr))
        return fail_message("cannot open display: " +
                            std::string(g_getenv("DISPLAY") ? g_getenv("DISPLAY") : ""));
    if (!options.window_icons.empty())
        install_window_icons(options.window_icons);
    else if (options.default_window_icon)
        install_window_icons({&*options.default_window_icon, 1});
    auto services = std::make_shared<Services>();
    auto loop = GtkEventLoop::create();
    use_icon_scaling_pool([weak = std::weak_ptr<GtkEventLoop>(loop)](std::function<void()> task) {
        if (auto held = weak.lock())
            held->spawn(std::move(task));
        else
            task();
    });
    auto info = std::make_shared<AppInfo>(AppInfo{
        .paths = PathService(options.identifier, PathEnvironment::from_process()),
        .product_name = options.product_name,
        .version = options.version,
        .default_window_icon = options.default_window_icon,
    });
    auto web_views = std::make_shared<GtkWebViews>(loop, info->paths, options, hooks.web_views);
    auto windows = std::make_shared<GtkWindows>(loop, web_views, options, std::move(hooks.window_address));
    auto status_items =
        std::make_shared<GtkStatusItemService>(loop, services, options.identifier, options.product_name);
    for (auto provided :
         {services->provide<EventLoop>(loop), services->provide<AppInfo>(info),
          services->provide<WindowService>(windows), services->provide<WebViewService>(web_views),
          services->provide<SitePermissionService>(web_views),
          services->provide<MenuService>(std::make_shared<GtkMenus>()),
          services->provide<MenuDisplay>(std::make_shared<GtkMenuDisplay>(windows)),
          services->provide<StatusItemService>(status_items),
          services->provide<StatusItemMenus>(status_items),
          services->provide<ImageDecoder>(std::make_shared<PixbufImageDecoder>())})
        if (!provided)
            return fail(provided.error());
    if (hooks.on_created)
        hooks.on_created(*services, web_views);
    return services;
}

} // namespace zs::gtk

namespace zs {

Result<std::shared_ptr<Services>> create_default_backend(const RuntimeOptions& options) {
    return gtk::create_backend(options);
}

} // namespace zs
