/*
 * Connects web views to the command bridge through WebKit user messages. The constructor prepares
 * a web context: it registers the local content scheme and sets the settings for the web-process
 * extension. attach then labels a view and listens for its messages; on_message turns one into a
 * BridgeCall and replies when the bridge answers, at once or later. Events go the other way
 * through deliver_event, whose outcome comes back in on_event_answer. The bridge is held weakly
 * throughout, so each use has to cope with its having gone.
 */
#include "platform/services/webview/bridge_host_gtk.hpp"

#include "platform/gtk/webkit_handles.hpp"
#include "platform/runtime/app_handle.hpp"
#include "platform/services/webview/bridge_extension_gtk.hpp"
#include "platform/services/webview/web_extension/bridge_protocol.hpp"

#include <algorithm>

namespace zs::gtk {

namespace {

namespace protocol = bridge_protocol;

constexpr const char* kLabelKey = "zs-window-label";

// The extension sends no more of a call than the bridge reads.
static_assert(protocol::sent_key_bytes == max_command_key_bytes + 1);
// The one extra byte shows that something was cut: a text longer than the limit arrives as limit +
// 1 bytes and can still be told from one that just fits.
static_assert(protocol::sent_arguments_bytes == max_arguments_bytes + 1);

// At most `limit` bytes of a byte-array value.
std::string bytes_of(GVariant* value, std::size_t limit) {
    // The data pointer is null for an empty array, and std::string must not be built from null,
    // hence the empty text below.
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_variant_get_fixed_array(value, &size, 1));
    return std::string(data ? data : "", std::min<std::size_t>(size, limit));
}

void reply(WebKitUserMessage* message, const InvokeResponse& response) {
    GVariant* answer =
        g_variant_new(protocol::answer_format, response.ok ? TRUE : FALSE, response.json.c_str());
    // The reply, floating like its parameters, is taken over by the call.
    webkit_user_message_send_reply(message, webkit_user_message_new(protocol::answer_message, answer));
}

using WeakBridge = std::weak_ptr<PageCalls>;

void free_weak_bridge(void* bridge, GClosure*) {
    delete static_cast<WeakBridge*>(bridge);
}

using EventDone = std::function<void(EventDelivery)>;

// Takes back the callback that deliver_event allocated; the unique_ptr frees it on each return.
// The callback is called once, whether or not an answer came.
void on_event_answer(GObject* source, GAsyncResult* result, void* data) {
    std::unique_ptr<EventDone> done(static_cast<EventDone*>(data));
    GErrorPtr error;
    auto reply = GObjectPtr<WebKitUserMessage>::adopt(
        webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
    GVariant* answer = reply ? webkit_user_message_get_parameters(reply.get()) : nullptr;
    // No answer: the page, its web process or the view has gone.
    if (!answer || !g_variant_is_of_type(answer, G_VARIANT_TYPE(protocol::event_outcome_format)))
        return (*done)(EventDelivery::DocumentGone);
    // An outcome other than the two known ones also counts as a document that has gone.
    guint32 outcome = protocol::event_document_gone;
    g_variant_get(answer, protocol::event_outcome_format, &outcome);
    (*done)(outcome == protocol::event_delivered       ? EventDelivery::Delivered
            : outcome == protocol::event_callback_gone ? EventDelivery::CallbackGone
                                                       : EventDelivery::DocumentGone);
}

} // namespace

void BridgeHost::deliver_event(WebKitWebView* view, const CallerDocument& document, const PageEvent& event,
                               std::function<void(EventDelivery)> done) {
    GVariant* parameters =
        g_variant_new(protocol::event_format, static_cast<guint64>(document.frame),
                      static_cast<guint64>(document.document), static_cast<guint64>(event.handler),
                      static_cast<guint64>(event.listener), event.name.c_str(), event.payload->c_str());
    // The callback goes on the heap because the answer arrives after this method has returned.
    webkit_web_view_send_message_to_page(view, webkit_user_message_new(protocol::event_message, parameters),
                                         nullptr, on_event_answer, new EventDone(std::move(done)));
}

BridgeHost::BridgeHost(WebKitWebContext* context, std::weak_ptr<PageCalls> bridge)
    : m_bridge(std::move(bridge)) {
    // May be null if the bridge has already gone; the pages then get no global object.
    auto installed = m_bridge.lock();
    const std::string content(content_scheme);
    // WebKit owns this weak reference and frees it with the function given after it.
    webkit_web_context_register_uri_scheme(context, content.c_str(), on_content_request,
                                           new WeakBridge(m_bridge),
                                           [](void* weak) { delete static_cast<WeakBridge*>(weak); });
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                          content.c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(
        context, web_extension_settings(installed && installed->with_global_object()));
}

void BridgeHost::attach(WebKitWebView* view, const std::string& label) {
    // The view owns its copy of the label and frees it with itself.
    g_object_set_data_full(G_OBJECT(view), kLabelKey, g_strdup(label.c_str()), g_free);
    // Each connection gets its own weak reference, which free_weak_bridge deletes when the handler
    // is disconnected.
    g_signal_connect_data(view, "user-message-received", G_CALLBACK(on_message), new WeakBridge(m_bridge),
                          free_weak_bridge, GConnectFlags{});
}

// Gives the label set by attach, or an empty string for a null view or one that was never
// attached.
std::string BridgeHost::label_of(WebKitWebView* view) {
    const char* label =
        view ? static_cast<const char*>(g_object_get_data(G_OBJECT(view), kLabelKey)) : nullptr;
    return label ? label : "";
}

int BridgeHost::on_message(WebKitWebView* view, WebKitUserMessage* message, WeakBridge* weak_bridge) {
    // FALSE leaves a message of another name to other handlers; TRUE below means it was dealt with
    // here, errors included.
    if (g_strcmp0(webkit_user_message_get_name(message), protocol::call_message) != 0)
        return FALSE;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    // The type is checked once, up front, so that the children can be read below by index and
    // type.
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(protocol::call_format))) {
        reply(message, InvokeResponse::error("The request names no command"));
        return TRUE;
    }
    auto child = [parameters](gsize index) {
        return GVariantPtr::adopt(g_variant_get_child_value(parameters, index));
    };
    auto bridge = weak_bridge->lock();
    if (!bridge) {
        reply(message, InvokeResponse::error(application_ended().message()));
        return TRUE;
    }
    BridgeCall call;
    // Reads one byte past the limit, so that a key that is too long stays recognisable.
    call.key = bytes_of(child(0).get(), max_command_key_bytes + 1);
    // The origin the engine gave the calling document; "null" (opaque) for a sandboxed one, and for one
    // that its frame no longer shows.
    call.origin = bridge->local_content().classify(g_variant_get_string(child(2).get(), nullptr));
    call.window_label = label_of(view);
    call.webview_label = call.window_label;
    call.caller = {g_variant_get_uint64(child(3).get()), g_variant_get_uint64(child(4).get())};
    // The length without reading: reading a long one (which the bridge does on the pool) takes time.
    GVariantPtr arguments = child(1);
    // A byte array has one child per byte, so the count is the size. It is taken before
    // `arguments` is moved into the reader.
    call.arguments_bytes = g_variant_n_children(arguments.get());
    // The reader owns its reference to the bytes, so it can run after this handler has returned.
    call.read_arguments = [arguments = std::move(arguments)] {
        return bytes_of(arguments.get(), max_arguments_bytes + 1);
    };
    auto held = GObjectPtr<WebKitUserMessage>::retain(message); // answered later, perhaps
    bridge->invoke(std::move(call),
                   [held, weak = GWeakPtr<WebKitWebView>(view)](const InvokeResponse& response) {
                       // An answer for a page that has gone is dropped.
                       if (weak.lock())
                           reply(held.get(), response);
                   });
    return TRUE;
}

} // namespace zs::gtk
