/*
 * Builds the web context that web views share and filters the context menu of each view it makes.
 * The constructor goes in dependency order: a data manager, persistent or in memory, with the
 * remembered permission answers beside it, then the context made on that data manager. A signal
 * handler later reads the answers back through a raw pointer to the object, so the destructor has
 * to disconnect it. The menu handler needs no such pointer, since it works on the menu alone.
 */
#include "platform/services/webview/web_context_gtk.hpp"

#include "platform/core/logger.hpp"
#include "platform/gtk/webkit_handles.hpp"
#include "platform/services/webview/bridge_extension_gtk.hpp"

#include <system_error>
#include <vector>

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
        GList* list = nullptr;
        for (const auto& origin : origins)
            list = g_list_prepend(list, origin.get());
        return GListPtr(list);
    };
    auto& permissions = self->permissions();
    const auto allowed = origins_of(permissions.origins(SitePermission::Notifications, true));
    const auto denied = origins_of(permissions.origins(SitePermission::Notifications, false));
    // Both temporary lists live until the end of this statement, and the origins they point to
    // until the function returns.
    webkit_web_context_initialize_notification_permissions(context, list_of(allowed).get(),
                                                           list_of(denied).get());
}

bool is_browser_item(WebKitContextMenuItem* item) {
    switch (webkit_context_menu_item_get_stock_action(item)) {
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
    case WEBKIT_CONTEXT_MENU_ACTION_STOP:
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
    case WEBKIT_CONTEXT_MENU_ACTION_CUSTOM:
        return true;
    default:
        return false;
    }
}

// TRUE keeps the engine from showing a menu with nothing in it.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return keep_desktop_menu_items(menu) ? FALSE : TRUE;
}

} // namespace

// Marks items in one pass, comparing each separator with the last item kept. For Back, separator,
// Copy, separator, Reload: Back goes, the first separator goes because nothing is kept yet, Copy
// and the second separator stay, Reload goes, and the check after the loop takes the separator
// left at the end. Only Copy remains.
bool keep_desktop_menu_items(WebKitContextMenu* menu) {
    std::vector<WebKitContextMenuItem*> dropped;
    WebKitContextMenuItem* last_kept = nullptr;
    for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(node->data);
        // An item that opens a submenu is judged by what is left in it (its own action can be custom).
        bool drop = false;
        if (WebKitContextMenu* submenu = webkit_context_menu_item_get_submenu(item))
            drop = !keep_desktop_menu_items(submenu);
        else if (webkit_context_menu_item_is_separator(item))
            drop = !last_kept || webkit_context_menu_item_is_separator(last_kept);
        else
            drop = is_browser_item(item);
        if (drop)
            dropped.push_back(item);
        else
            last_kept = item;
    }
    // At most one separator can be left at the end, since the loop drops one that follows another.
    if (last_kept && webkit_context_menu_item_is_separator(last_kept))
        dropped.push_back(last_kept);
    // Removal waits until the walk is over, because it changes the list that the loop steps
    // through.
    for (WebKitContextMenuItem* item : dropped)
        webkit_context_menu_remove(menu, item);
    return webkit_context_menu_get_n_items(menu) > 0;
}

WebContext::WebContext(const PathService& paths, std::string product_name,
                       std::vector<std::string> program_origins,
                       const std::filesystem::path& web_extension_dir)
    : m_product_name(std::move(product_name)), m_program_origins(std::move(program_origins)) {
    auto data_dir = paths.webkit_data_dir();
    auto cache_dir = paths.app_cache_dir();
    if (data_dir && cache_dir) {
        const std::string cache = (*cache_dir / "WebKit").string();
        m_data_manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
            "base-data-directory", data_dir->c_str(), "base-cache-directory", cache.c_str(), nullptr));
        // Cookies stay in memory unless a persistent storage is set.
        std::error_code ignored;
        // The cookie database goes in this directory, so it is created first. Passing an error
        // code keeps a failure here from throwing out of the constructor.
        std::filesystem::create_directories(*data_dir, ignored);
        webkit_cookie_manager_set_persistent_storage(
            webkit_website_data_manager_get_cookie_manager(m_data_manager.get()),
            (*data_dir / kCookieFile).c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
        m_permissions = std::make_unique<SitePermissions>(*data_dir / kPermissionsFile);
    } else {
        log::warn("zs::webview", "no home directory: website data is kept in memory only");
        m_data_manager =
            GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new_ephemeral());
        // Set in this branch too, because permissions() dereferences the pointer without a check.
        m_permissions = std::make_unique<SitePermissions>(std::filesystem::path());
    }
    m_context = GObjectPtr<WebKitWebContext>::adopt(
        webkit_web_context_new_with_website_data_manager(m_data_manager.get()));
    // The extension directory and its data have to be in place before the context starts a web
    // process, so they are set before any view exists.
    webkit_web_context_set_web_extensions_directory(m_context.get(), web_extension_dir.c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(m_context.get(),
                                                                   web_extension_settings(false));
    g_signal_connect(m_context.get(), "initialize-notification-permissions",
                     G_CALLBACK(initialize_notification_permissions), this);
}

WebContext::~WebContext() {
    // The context is reference counted and can outlive this object, for instance through a view
    // that still holds it. Without this, a later signal would call the handler with a dangling
    // pointer.
    if (m_context)
        g_signal_handlers_disconnect_by_data(m_context.get(), this);
}

WebKitWebView* WebContext::new_web_view() {
    // A user content manager of its own: the scripts and message handlers of one view are not another's.
    auto manager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    // Both properties can be set only at construction, hence g_object_new. The view takes its own
    // reference to the manager, so the local one may go.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context.get(),
                                              "user-content-manager", manager.get(), nullptr));
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
    return view;
}

} // namespace zs::gtk
