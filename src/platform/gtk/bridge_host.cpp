/*
 * Wires the web engine to the command bridge. Constructing the host registers both schemes with
 * `this` as the callback data, so requests arrive at the static handlers and find their way back
 * to the bridge. Attaching a view then tags it with its window label, injects the scripts and
 * connects the fallback handler; both call paths read that tag back to tell the bridge which
 * window is calling.
 */
#include "platform/gtk/bridge_host.hpp"

#include "platform/app/manifest.hpp"
#include "platform/gtk/webkit_handles.hpp"
#include "platform/ipc/bridge_scripts.hpp"

namespace zs::gtk {

namespace {

constexpr const char* kLabelKey = "zs-window-label";

// A null `world` puts the script in the page's own world; a name puts it in an isolated one, whose
// globals the page can't see.
void add_script(WebKitUserContentManager* manager, std::string_view source,
                WebKitUserContentInjectedFrames frames, const char* world) {
    const std::string text(source); // the compiled-in text has no terminating NUL
    auto script = UserScriptPtr::adopt(
        world ? webkit_user_script_new_for_world(text.c_str(), frames,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr,
                                                 nullptr)
              : webkit_user_script_new(text.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                       nullptr, nullptr));
    // The manager takes its own reference, so dropping ours on return is fine.
    webkit_user_content_manager_add_script(manager, script.get());
}

} // namespace

BridgeHost::BridgeHost(WebKitWebContext* context, std::shared_ptr<CommandBridge> bridge)
    : m_bridge(std::move(bridge)) {
    const std::string calls(bridge_scheme);
    const std::string content(content_scheme);
    webkit_web_context_register_uri_scheme(context, calls.c_str(), on_bridge_request, this, nullptr);
    webkit_web_context_register_uri_scheme(context, content.c_str(), on_content_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Secure, so https pages may call it; CORS-enabled, so a page of any origin can read its answers (the
    // native side judges the Origin header itself).
    webkit_security_manager_register_uri_scheme_as_secure(security, calls.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, calls.c_str());
    webkit_security_manager_register_uri_scheme_as_secure(security, content.c_str());
}

// Call it once per view: scripts add up on the manager, and a second call would inject them twice.
void BridgeHost::attach(WebKitWebView* view, const std::string& label) {
    // The view owns its copy of the label and frees it with itself.
    g_object_set_data_full(G_OBJECT(view), kLabelKey, g_strdup(label.c_str()), g_free);
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
    add_script(manager, bridge_page_script(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, nullptr);
    if (m_bridge->manifest().config.app.with_global_object)
        add_script(manager, bridge_global_script(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, nullptr);
    add_script(manager, bridge_relay_script(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, bridge_relay_world);
    attach_relay(view);
}

// Copies the text out, since the view owns the stored one; a null view also gives an empty label.
std::string BridgeHost::label_of(WebKitWebView* view) {
    const char* label =
        view ? static_cast<const char*>(g_object_get_data(G_OBJECT(view), kLabelKey)) : nullptr;
    return label ? label : "";
}

} // namespace zs::gtk
