// The fallback for pages whose content security policy blocks our scheme: a script-message handler with
// reply, registered in an isolated world that only the top frame's relay script reaches. The handler
// cannot tell which frame posted, so calls are judged by the web view's current address, provided the
// posting document (as its isolated world sees it) still has that address's origin.

#include "platform/gtk/bridge_host.hpp"

#include "platform/gtk/webkit_handles.hpp"
#include "platform/ipc/bridge_scripts.hpp"

namespace zs::gtk {

namespace {

// What one view's handler needs; the view is held weakly, so a call that outlives it finds null.
struct RelayLink {
    BridgeHost* host = nullptr;
    GWeakPtr<WebKitWebView> view;
};

void release_link(void* data, GClosure*) {
    delete static_cast<RelayLink*>(data);
}

// The string property `name` of `message`, still in the page's engine; none when it is missing or not a
// string.
GObjectPtr<JSCValue> string_value(JSCValue* message, const char* name) {
    if (!jsc_value_is_object(message))
        return {};
    auto value = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(message, name));
    if (!value || !jsc_value_is_string(value.get()))
        return {};
    return value;
}

// At most `limit` bytes of a string value's UTF-8 text.
std::string text_of(JSCValue* value, std::size_t limit) {
    auto bytes = GBytesPtr::adopt(jsc_value_to_string_as_bytes(value));
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    return std::string(data ? data : "", std::min<std::size_t>(size, limit));
}

std::optional<std::string> string_property(JSCValue* message, const char* name, std::size_t limit) {
    auto value = string_value(message, name);
    if (!value)
        return std::nullopt;
    return text_of(value.get(), limit);
}

// The relay script expects {"ok":bool,"value":<json>}, as text.
void reply_with(WebKitScriptMessageReply* reply, JSCContext* context, const InvokeResponse& response) {
    const std::string envelope =
        std::string(response.ok ? R"({"ok":true,"value":)" : R"({"ok":false,"value":)") + response.json + "}";
    auto value = GObjectPtr<JSCValue>::adopt(jsc_value_new_string(context, envelope.c_str()));
    webkit_script_message_reply_return_value(reply, value.get());
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    RelayLink* link) {
    auto context = GObjectPtr<JSCContext>::retain(jsc_value_get_context(message));
    auto view = link->view.lock();
    if (!view)
        return TRUE; // the page has gone
    auto command = string_property(message, "command", max_arguments_bytes);
    auto body = string_value(message, "body"); // read only once the call is admitted
    auto origin = string_property(message, "origin", 4096);
    if (!command || !body || !origin) {
        reply_with(reply, context.get(), InvokeResponse::error("The request names no command"));
        return TRUE;
    }
    CommandBridge& bridge = link->host->bridge();
    const char* address = webkit_web_view_get_uri(view.get());
    BridgeCall call;
    call.key = std::move(*command);
    call.origin = relay_call_origin(bridge.local_content(), address ? address : "", *origin);
    call.window_label = BridgeHost::label_of(view.get());
    call.webview_label = call.window_label;
    call.read_arguments = [body = std::move(body)] { return text_of(body.get(), max_arguments_bytes + 1); };
    bridge.invoke(std::move(call), [held = ScriptMessageReplyPtr::retain(reply), context,
                                    weak = link->view](const InvokeResponse& response) {
        if (weak.lock()) // an answer for a page that has gone is dropped
            reply_with(held.get(), context.get(), response);
    });
    return TRUE;
}

} // namespace

void BridgeHost::attach_relay(WebKitWebView* view) {
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, bridge_relay_handler,
                                                                           bridge_relay_world);
    auto* link = new RelayLink{this, GWeakPtr<WebKitWebView>(view)};
    const std::string signal = std::string("script-message-with-reply-received::") + bridge_relay_handler;
    g_signal_connect_data(manager, signal.c_str(), G_CALLBACK(on_message), link, release_link,
                          GConnectFlags{});
}

} // namespace zs::gtk
