// The command bridge's web-process extension: WebKit loads it into every web process of the program's web
// context, and it gives every document of every frame its bridge (document_bridge.hpp).

#include "platform/services/webview/web_extension/bridge_protocol.hpp"
#include "platform/services/webview/web_extension/document_bridge.hpp"

#include <string>

namespace {

void on_window_object_cleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame,
                              zs::gtk::ExtensionState* state) {
    zs::gtk::DocumentBridge::install(*state, page, frame);
}

// An event for a document of the page, answered with what became of it.
gboolean on_page_message(WebKitWebPage*, WebKitUserMessage* message, zs::gtk::ExtensionState* state) {
    namespace protocol = zs::gtk::bridge_protocol;
    if (g_strcmp0(webkit_user_message_get_name(message), protocol::event_message) != 0)
        return FALSE;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    unsigned outcome = protocol::event_document_gone;
    if (state->refusal.empty() && parameters &&
        g_variant_is_of_type(parameters, G_VARIANT_TYPE(protocol::event_format))) {
        guint64 frame = 0, document = 0, callback = 0, listener = 0;
        const char* event = nullptr;
        const char* payload = nullptr;
        g_variant_get(parameters, "(tttt&s&s)", &frame, &document, &callback, &listener, &event, &payload);
        outcome =
            zs::gtk::DocumentBridge::deliver(*state, frame, document, callback, listener, event, payload);
    }
    webkit_user_message_send_reply(
        message, webkit_user_message_new(protocol::event_message,
                                         g_variant_new(protocol::event_outcome_format, outcome)));
    return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, zs::gtk::ExtensionState* state) {
    g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), state);
}

// Why this extension cannot serve the program that started its web process; empty when it can.
std::string refusal(GVariant* settings) {
    namespace protocol = zs::gtk::bridge_protocol;
    if (!settings || !g_variant_is_of_type(settings, G_VARIANT_TYPE(protocol::settings_format)))
        return "The command bridge's web extension was started without its settings";
    const char* program_build = nullptr;
    g_variant_get_child(settings, 0, "&s", &program_build);
    if (std::string(program_build) != ZS_WEB_EXTENSION_BUILD_ID)
        return std::string("The command bridge's web extension belongs to build ") +
               ZS_WEB_EXTENSION_BUILD_ID + ", not to this program's build " + program_build;
    return {};
}

} // namespace

extern "C" {

// Read by the program at start-up, so that an extension of another build fails it at once.
G_MODULE_EXPORT extern const char zs_web_extension_build_id[];
const char zs_web_extension_build_id[] = ZS_WEB_EXTENSION_BUILD_ID;

G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                    GVariant* settings) {
    // Never freed: a web process keeps its extension until it ends.
    auto* state = new zs::gtk::ExtensionState;
    state->extension = extension;
    state->origin_world =
        zs::gtk::GObjectPtr<WebKitScriptWorld>::adopt(webkit_script_world_new_with_name("zs-bridge-origin"));
    state->refusal = refusal(settings);
    if (state->refusal.empty()) {
        gboolean with_global_object = FALSE;
        g_variant_get_child(settings, 1, "b", &with_global_object);
        state->with_global_object = with_global_object;
    }
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), state);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(on_window_object_cleared), state);
}

} // extern "C"
