// The fallback for pages whose content security policy blocks our scheme: a script-message handler with
// reply, registered in an isolated world that only the top frame's relay script reaches. The handler
// cannot tell which frame posted, so calls are judged by the web view's current address, provided the
// posting document (as its isolated world sees it) still has that address's origin.

#include "platform/gtk/bridge_host.hpp"

#include "platform/bridge_scripts.hpp"
#include "platform/gtk/gobject_ptr.hpp"

#include <memory>
#include <webkit2/webkit2.h>

namespace zs::gtk {

namespace {

// What one view's handler needs; the view is held weakly, so a call that outlives it finds null.
struct RelayLink {
    BridgeHost* host = nullptr;
    WebKitWebView* view = nullptr;
};

void release_link(void* data, GClosure*) {
    auto* link = static_cast<RelayLink*>(data);
    if (link->view)
        g_object_remove_weak_pointer(G_OBJECT(link->view), reinterpret_cast<void**>(&link->view));
    delete link;
}

using ReplyPtr = std::shared_ptr<WebKitScriptMessageReply>;

// A weak reference to a web view that can travel in a copyable completion.
class WeakView {
public:
    explicit WeakView(WebKitWebView* view) { g_weak_ref_init(&m_ref, view); }
    WeakView(const WeakView&) = delete;
    WeakView& operator=(const WeakView&) = delete;
    ~WeakView() { g_weak_ref_clear(&m_ref); }
    bool alive() {
        return GObjectPtr<GObject>::adopt(static_cast<GObject*>(g_weak_ref_get(&m_ref))).get() != nullptr;
    }

private:
    GWeakRef m_ref;
};

ReplyPtr hold(WebKitScriptMessageReply* reply) {
    return ReplyPtr(webkit_script_message_reply_ref(reply), webkit_script_message_reply_unref);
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
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string text(data ? data : "", std::min<std::size_t>(size, limit));
    g_bytes_unref(bytes);
    return text;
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
    if (!link->view)
        return TRUE; // the page has gone
    auto command = string_property(message, "command", max_arguments_bytes);
    auto body = string_value(message, "body"); // read only once the call is admitted
    auto origin = string_property(message, "origin", 4096);
    if (!command || !body || !origin) {
        reply_with(reply, context.get(), InvokeResponse::error("The request names no command"));
        return TRUE;
    }
    CommandBridge& bridge = link->host->bridge();
    const char* address = webkit_web_view_get_uri(link->view);
    BridgeCall call;
    call.key = std::move(*command);
    call.origin = relay_call_origin(bridge.local_content(), address ? address : "", *origin);
    call.window_label = BridgeHost::label_of(link->view);
    call.webview_label = call.window_label;
    call.read_arguments = [body = std::move(body)] { return text_of(body.get(), max_arguments_bytes + 1); };
    auto view = std::make_shared<WeakView>(link->view);
    bridge.invoke(std::move(call), [held = hold(reply), context, view](const InvokeResponse& response) {
        if (view->alive()) // an answer for a page that has gone is dropped
            reply_with(held.get(), context.get(), response);
    });
    return TRUE;
}

} // namespace

void BridgeHost::attach_relay(WebKitWebView* view) {
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, bridge_relay_handler,
                                                                           bridge_relay_world);
    auto* link = new RelayLink{this, view};
    g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<void**>(&link->view));
    const std::string signal = std::string("script-message-with-reply-received::") + bridge_relay_handler;
    g_signal_connect_data(manager, signal.c_str(), G_CALLBACK(on_message), link, release_link,
                          GConnectFlags{});
}

} // namespace zs::gtk
