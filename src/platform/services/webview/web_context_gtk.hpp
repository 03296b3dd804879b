#pragma once
// The one web context that every web view of the application shares, owned by GtkWebViews: its
// website data manager (website data and cookies persistent under the WebKit data directory, the HTTP
// cache under <application cache>/WebKit), the remembered permission answers and the command bridge's
// web-process extension; each web view it makes gets a user content manager of its own. Other parts of the
// backend (the command bridge, clearing) reach these through GtkWebViews. Main thread only.

#include "platform/fs/paths.hpp"
#include "platform/glib/gobject_ptr.hpp"
#include "platform/services/webview/site_permissions.hpp"

#include <memory>
#include <string>
#include <vector>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebsiteDataManager WebKitWebsiteDataManager;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitContextMenu WebKitContextMenu;

namespace zs::gtk {

// A page's context menu as a desktop program shows it: the engine's menu without its browser navigation
// (Back, Forward, Stop, Reload) and without the engine's items that have no public action (its "Copy Link
// with Highlight"; we add no custom items of our own), and without the separators that leaves at either
// end or doubled. Editing, spelling, link and media items stay. Submenus are filtered alike and dropped
// when emptied. Returns whether anything is left to show.
bool keep_desktop_menu_items(WebKitContextMenu* menu);

class WebContext {
public:
    // Without a resolvable home directory the data manager is ephemeral (nothing persists). Permission
    // answers given on the program's own pages count for `program_origins` too. Every web process loads the
    // extension in `web_extension_dir` (see bridge_extension_gtk.hpp).
    WebContext(const PathService& paths, std::string product_name, std::vector<std::string> program_origins,
               const std::filesystem::path& web_extension_dir);
    ~WebContext();
    WebContext(const WebContext&) = delete;
    WebContext& operator=(const WebContext&) = delete;

    WebKitWebContext* context() const { return m_context.get(); }
    WebKitWebsiteDataManager* data_manager() const { return m_data_manager.get(); }
    SitePermissions& permissions() { return *m_permissions; }
    const std::string& product_name() const { return m_product_name; }
    const std::vector<std::string>& program_origins() const { return m_program_origins; }

    // A new web view on this context and content manager. The caller takes the floating reference (by
    // adding it to a container).
    WebKitWebView* new_web_view();

private:
    GObjectPtr<WebKitWebsiteDataManager> m_data_manager;
    GObjectPtr<WebKitWebContext> m_context;
    std::unique_ptr<SitePermissions> m_permissions;
    std::string m_product_name;
    std::vector<std::string> m_program_origins;
};

} // namespace zs::gtk
