/*
 * Builds a WebKit context together with its website data manager and its store of site
 * permissions, and makes the web views that share them. Site data goes to disk when both the data
 * and the cache directory are known; otherwise an ephemeral manager is used. The data manager
 * comes first because the context takes it at construction, and the store exists before the signal
 * handler that reads it is connected.
 */
#include "platform/gtk/web_context.hpp"

#include "platform/core/logger.hpp"
#include "platform/gtk/bridge_extension.hpp"
#include "platform/gtk/webkit_handles.hpp"

#include <system_error>

namespace zs::gtk {

namespace {

constexpr const char* kCookieFile = "cookies.sqlite";
constexpr const char* kPermissionsFile = "site-permissions.json";

// Hands WebKit the remembered notification answers, so pages see them before asking.
void initialize_notification_permissions(WebKitWebContext* context, WebContext* self) {
    auto origins_of = [](const std::vector<std::string>& texts) {
        std::vector<SecurityOriginPtr> origins;
        for (const auto& text : texts)
            origins.push_back(SecurityOriginPtr::adopt(webkit_security_origin_new_for_uri(text.c_str())));
        return origins;
    };
    // WebKit copies what it needs: the lists only borrow the origins.
    auto list_of = [](const std::vector<SecurityOriginPtr>& origins) {
        // An empty vector leaves this null, which is GLib's empty list. Prepending reverses the
        // order but avoids a walk to the tail for each origin.
        GList* list = nullptr;
        for (const auto& origin : origins)
            list = g_list_prepend(list, origin.get());
        return GListPtr(list);
    };
    auto& permissions = self->permissions();
    const auto allowed = origins_of(permissions.origins(SitePermission::Notifications, true));
    const auto denied = origins_of(permissions.origins(SitePermission::Notifications, false));
    // The temporary lists live until the end of this statement, and the two vectors that own the
    // origins live past it, so the borrowed pointers hold for the whole call.
    webkit_web_context_initialize_notification_permissions(context, list_of(allowed).get(),
                                                           list_of(denied).get());
}

} // namespace

WebContext::WebContext(const PathService& paths, std::string product_name,
                       std::vector<std::string> program_origins,
                       const std::filesystem::path& web_extension_dir)
    : m_product_name(std::move(product_name)), m_program_origins(std::move(program_origins)) {
    auto data_dir = paths.webkit_data_dir();
    auto cache_dir = paths.app_cache_dir();
    // One missing directory is enough to give up both.
    if (data_dir && cache_dir) {
        const std::string cache = (*cache_dir / "WebKit").string();
        m_data_manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
            "base-data-directory", data_dir->c_str(), "base-cache-directory", cache.c_str(), nullptr));
        // Cookies stay in memory unless a persistent storage is set.
        std::error_code ignored;
        // SQLite does not create missing directories, so this comes before the cookie file is
        // named. The error code keeps a failure from throwing, and start-up goes on.
        std::filesystem::create_directories(*data_dir, ignored);
        webkit_cookie_manager_set_persistent_storage(
            webkit_website_data_manager_get_cookie_manager(m_data_manager.get()),
            (*data_dir / kCookieFile).c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
        m_permissions = std::make_unique<SitePermissions>(*data_dir / kPermissionsFile);
    } else {
        log::warn("zs::webview", "no home directory: website data is kept in memory only");
        m_data_manager =
            GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new_ephemeral());
        m_permissions = std::make_unique<SitePermissions>(std::filesystem::path());
    }
    m_context = GObjectPtr<WebKitWebContext>::adopt(
        webkit_web_context_new_with_website_data_manager(m_data_manager.get()));
    // WebKit applies the extension settings only if they are made before anything loads in the
    // context, so they are set here, ahead of the first view.
    webkit_web_context_set_web_extensions_directory(m_context.get(), web_extension_dir.c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(m_context.get(),
                                                                   web_extension_settings(false));
    g_signal_connect(m_context.get(), "initialize-notification-permissions",
                     G_CALLBACK(initialize_notification_permissions), this);
}

// Views hold references of their own to the WebKit context, so it can outlive this object; a
// handler left connected would then be called with a dangling pointer.
WebContext::~WebContext() {
    if (m_context)
        g_signal_handlers_disconnect_by_data(m_context.get(), this);
}

WebKitWebView* WebContext::new_web_view() {
    // A user content manager of its own: the scripts and message handlers of one view are not another's.
    auto manager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    // Built by properties because WebKit's plain constructors take either a context or a content
    // manager, not both. The view keeps its own reference to the manager, so the local one may go.
    // The view is returned with a floating reference, which the container it is added to takes
    // over.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context.get(),
                                              "user-content-manager", manager.get(), nullptr));
    return view;
}

} // namespace zs::gtk
