#pragma once
// The compiled-in application manifest: identity, windows, security settings, the declared status item,
// plugin settings, package information, the two compiled-in images and the command authority. It is built
// once at start on the manifest thread, then owned by the application and never changed, so reading it is
// safe from any thread.
//
// Building it (app::manifest::build_app_manifest) throws ManifestPanic when a compiled-in value does not
// parse; the core catches it on the manifest thread, prints its what() on one line and exits with 101.

#include "platform/bridge/bridge_content.hpp"
#include "platform/core/image.hpp"
#include "platform/core/semver.hpp"
#include "platform/ipc/command_authority.hpp"
#include "platform/ipc/url.hpp"
#include "platform/services/window/window.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zs {

// A compiled-in value that should always parse did not: the manifest cannot be built.
class ManifestPanic : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct LogicalSize {
    double width = 0;
    double height = 0;
    bool operator==(const LogicalSize&) const = default;
};

struct LogicalPosition {
    double x = 0;
    double y = 0;
    bool operator==(const LogicalPosition&) const = default;
};

enum class TitleBarStyle { Visible, Transparent, Overlay };
enum class Theme { Light, Dark };

// Settings of a window's web view; the defaults are the platform's.
struct WebViewSettings {
    bool drag_drop = true;
    std::optional<std::string> user_agent;     // none: the web view's own
    std::optional<bool> devtools;              // none: the platform's default
    std::optional<bool> background_throttling; // none: the platform's default
    std::optional<bool> scroll_bars;           // none: the platform's default
    bool zoom_hotkeys = false;
    bool browser_extensions = false;
    bool incognito = false;
    bool javascript = true;
    bool link_previews = true;
    bool disable_input_accessory_view = false;
    std::optional<std::string> proxy_url;
    std::vector<std::string> additional_browser_args;
    std::optional<std::string> data_directory;
    bool use_https_scheme = false;
};

// One window of the window list; the defaults are the platform's.
struct WindowSettings {
    std::string label = "main";
    // The start path; the platform loads the start address itself, unchanged (see AppManifest::start_url).
    std::string content = "index.html";
    std::string title;
    LogicalSize inner_size{800, 600};
    std::optional<LogicalSize> min_inner_size;
    std::optional<LogicalSize> max_inner_size;
    std::optional<LogicalPosition> position;
    bool centered = false;
    bool prevent_overflow = false;
    bool create = true;
    bool visible = true;
    bool focused = true;
    bool focusable = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = true;
    bool shadow = true;
    TitleBarStyle title_bar_style = TitleBarStyle::Visible;
    bool hidden_title = false;
    bool fullscreen = false;
    bool maximized = false;
    bool transparent = false;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool skip_taskbar = false;
    bool accept_first_mouse = false;
    std::optional<std::string> tabbing_identifier;
    std::optional<std::string> parent;
    std::optional<Theme> theme; // none: the system's
    std::optional<std::string> background_color;
    WebViewSettings webview;
};

enum class BridgePattern { Direct };

struct SecuritySettings {
    std::string csp; // the Content-Security-Policy of responses the platform serves itself
    std::optional<std::string> dev_csp;
    std::map<std::string, std::string, std::less<>> headers; // extra response headers
    std::vector<std::string> capabilities;                   // empty: every compiled-in capability applies
    bool rewrite_csp = true; // the platform adds its own sources when serving content
    bool asset_protocol = false;
    std::vector<std::string> asset_scope;
    BridgePattern pattern = BridgePattern::Direct;
    bool freeze_prototype = false;
};

// The status item that the manifest declares; the platform builds it at start.
struct StatusItemSettings {
    std::optional<std::string> id; // none: "main"
    std::string icon_path;         // the source of AppManifest::tray_image
    bool icon_as_template = false;
    bool menu_on_left_click = true;      // older switch
    bool show_menu_on_left_click = true; // newer switch
    std::optional<std::string> title;
    std::optional<std::string> tooltip;

    std::string identifier() const { return id.value_or("main"); }
};

struct ApplicationSettings {
    std::vector<WindowSettings> windows;
    SecuritySettings security;
    std::optional<StatusItemSettings> tray_icon;
    bool macos_private_api = false;
    bool with_global_object = false; // inject the platform's global script object into pages
    bool desktop_app_id = false;     // use the identifier as the Linux desktop application id
};

struct BuildSettings {
    Url dev_url;      // development builds' address
    Url frontend_url; // the start address
};

struct BundleSettings {
    std::vector<std::string> icons;
};

struct AppSettings {
    std::optional<std::string> schema;
    std::string product_name;
    std::optional<std::string> main_binary_name;
    std::string version;
    std::string identifier;
    ApplicationSettings app;
    BuildSettings build;
    BundleSettings bundle;
    std::map<std::string, nlohmann::json, std::less<>> plugins; // by plugin name
};

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string package_name;
};

struct AppManifest {
    AppSettings config;
    AssetTable assets;
    ImageView default_window_icon;     // 32 x 32, in read-only data
    std::optional<ImageView> app_icon; // none for this program
    ImageView tray_image;              // 512 x 512, in read-only data
    // The windows' icon in every size the packages ship, smallest first, in read-only data.
    std::vector<ImageView> window_icons;
    PackageInfo package_info;
    BridgePattern pattern = BridgePattern::Direct;
    CommandAuthority authority;
    std::vector<std::string> plugin_page_scripts;
    // The exact origins the production capability's remote patterns name: the program's own sites.
    std::vector<std::string> program_origins;

    const std::string& identifier() const { return config.identifier; }
    const std::string& product_name() const { return config.product_name; }
    const std::string& version() const { return config.version; }
    const std::vector<WindowSettings>& windows() const { return config.app.windows; }
    const std::string& content_security_policy() const { return config.app.security.csp; }
    const std::optional<StatusItemSettings>& status_item() const { return config.app.tray_icon; }
    // The address every window's web view loads, and the origin that counts as local content.
    const Url& start_url() const { return config.build.frontend_url; }
    // A plugin's settings, or null when the manifest holds none for it.
    const nlohmann::json* plugin_settings(std::string_view plugin) const;
    // What a window host needs to create `window`, loading the start address.
    WindowConfig window_config(const WindowSettings& window) const;
    // The rule that tells the start address's pages and the content scheme from remote origins.
    LocalContentRule local_content_rule(std::vector<std::string> custom_protocols = {}) const;
};

// The policy our content scheme serves with: the manifest's own. The rewriting that the manifest allows has
// nothing to add: the command bridge reaches a page from its web process, by no request a policy could block.
inline const std::string& served_content_security_policy(const SecuritySettings& security) {
    return security.csp;
}

} // namespace zs
