#include "platform/services/webview/web_extension/document_bridge.hpp"

#include "platform/services/webview/web_extension/bridge_protocol.hpp"

#include <cstring>
#include <memory>

namespace zs::gtk {

namespace {

namespace protocol = bridge_protocol;

// Runs in the document's main world before any page script: the intrinsics it keeps are the engine's own,
// and `send` is reachable through invoke alone. Its conversions are the page's: String(command) and
// JSON.stringify(args), a failure of either rejecting with its text.
constexpr const char* kInstallScript = R"JS((function (send, withGlobalObject) {
  'use strict';
  const hasOwn = Object.prototype.hasOwnProperty;
  if (hasOwn.call(window, '__ZS_INTERNALS__')) return undefined;
  const StringType = String;
  const PromiseType = Promise;
  const promiseReject = Promise.reject;
  const TypeErrorType = TypeError;
  const stringify = JSON.stringify;
  const apply = Reflect.apply;
  const EventType = Event;
  const dispatch = EventTarget.prototype.dispatchEvent;
  // A promise settled from native code has its reactions run only at a later turn of the event loop, an
  // extra trip through the main loop per call. A listener that the engine calls runs them as it returns,
  // as it does after its own callbacks: settling ends with one, on an event target nothing else sees.
  const turn = new EventTarget();
  turn.addEventListener('settled', () => {});
  const settled = () => apply(dispatch, turn, [new EventType('settled')]);
  function invoke(command, args) {
    return new PromiseType((resolve, reject) => {
      let key;
      let body;
      try {
        key = StringType(command);
        body = args === undefined ? '{}' : stringify(args);
      } catch (error) {
        reject(StringType(error));
        return;
      }
      send(key, body === undefined ? '{}' : body, (ok, value) => {
        if (ok) resolve(value);
        else reject(value);
        settled();
      });
    });
  }
  // The page's callbacks for events, by the ids the program is given. No prototype: a page that changes
  // Object.prototype changes nothing here.
  const callbacks = Object.create(null);
  let lastCallback = 0;
  function transformCallback(callback, once) {
    if (typeof callback !== 'function') throw new TypeErrorType('transformCallback takes a function');
    const id = ++lastCallback;
    callbacks[id] = { callback, once: once === true };
    return id;
  }
  function unregisterCallback(id) {
    delete callbacks[id];
  }
  function deliver(id, event, listener, payload) {
    const entry = callbacks[id];
    if (entry === undefined) return false;
    if (entry.once) delete callbacks[id];
    try {
      apply(entry.callback, undefined, [{ event, id: listener, payload }]);
    } catch (error) {
      // Reported as the page's own unhandled failure, and the next event is delivered all the same.
      apply(promiseReject, PromiseType, [error]);
    }
    return true;
  }
  const internals = Object.freeze({ invoke, transformCallback, unregisterCallback });
  const fixed = (value) => ({ value, enumerable: false, configurable: false, writable: false });
  Object.defineProperty(window, '__ZS_INTERNALS__', fixed(internals));
  if (withGlobalObject && !hasOwn.call(window, '__ZS__'))
    Object.defineProperty(window, '__ZS__', fixed(Object.freeze({ core: internals })));
  return deliver;
}))JS";

// A call on its way: the function that settles its promise, held until the program answers.
struct PendingCall {
    GObjectPtr<JSCValue> settle; // (ok, value)
    std::string key;
};

GObjectPtr<JSCValue> argument(GPtrArray* arguments, guint index) {
    return GObjectPtr<JSCValue>::retain(static_cast<JSCValue*>(g_ptr_array_index(arguments, index)));
}

// The UTF-8 text of a string value as bytes (it may hold NUL characters), cut at `limit` bytes.
GBytesPtr text_bytes(JSCValue* value, std::size_t limit) {
    auto bytes = GBytesPtr::adopt(jsc_value_to_string_as_bytes(value));
    if (!bytes)
        return GBytesPtr::adopt(g_bytes_new(nullptr, 0));
    const gsize size = g_bytes_get_size(bytes.get());
    if (size <= limit)
        return bytes;
    return GBytesPtr::adopt(g_bytes_new_from_bytes(bytes.get(), 0, limit));
}

GVariant* byte_array(GBytes* bytes) {
    return g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes, TRUE);
}

void settle(const PendingCall& call, bool ok, JSCValue* value) {
    auto result = GObjectPtr<JSCValue>::adopt(jsc_value_function_call(
        call.settle.get(), G_TYPE_BOOLEAN, ok ? TRUE : FALSE, JSC_TYPE_VALUE, value, G_TYPE_NONE));
    jsc_context_clear_exception(jsc_value_get_context(call.settle.get()));
}

void reject_with(const PendingCall& call, const std::string& message) {
    JSCContext* context = jsc_value_get_context(call.settle.get());
    // The key in it is the page's text, cut at a limit.
    GCharPtr valid(g_utf8_make_valid(message.data(), static_cast<gssize>(message.size())));
    auto text = GObjectPtr<JSCValue>::adopt(jsc_value_new_string(context, valid.get()));
    settle(call, false, text.get());
}

// Settles the call's promise with the program's answer: its JSON value, or its message string.
void on_answer(GObject* source, GAsyncResult* result, void* data) {
    std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
    GErrorPtr error;
    auto reply = GObjectPtr<WebKitUserMessage>::adopt(
        webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, error.out()));
    if (!reply) {
        reject_with(*call, "Command " + call->key + " was not answered: " +
                               (error ? error->message : "the program did not reply"));
        return;
    }
    GVariant* answer = webkit_user_message_get_parameters(reply.get());
    if (g_strcmp0(webkit_user_message_get_name(reply.get()), protocol::answer_message) != 0 || !answer ||
        !g_variant_is_of_type(answer, G_VARIANT_TYPE(protocol::answer_format))) {
        reject_with(*call, "Command " + call->key + " was not answered: the reply is not an answer");
        return;
    }
    gboolean ok = FALSE;
    const char* json = nullptr;
    g_variant_get(answer, "(b&s)", &ok, &json);
    JSCContext* context = jsc_value_get_context(call->settle.get());
    auto value = GObjectPtr<JSCValue>::adopt(jsc_value_new_from_json(context, json));
    if (!value || jsc_context_get_exception(context)) {
        jsc_context_clear_exception(context);
        reject_with(*call, "Command " + call->key + " was not answered: the answer is not JSON");
        return;
    }
    settle(*call, ok, value.get());
}

} // namespace

DocumentBridge::DocumentBridge(ExtensionState& state, WebKitWebPage* page, WebKitFrame* frame)
    : m_state(state), m_page_id(webkit_web_page_get_id(page)), m_frame(frame),
      m_frame_id(webkit_frame_get_id(frame)), m_document_id(++state.documents) {}

void DocumentBridge::install(ExtensionState& state, WebKitWebPage* page, WebKitFrame* frame) {
    state.last_caller = {};
    // Whatever happens below, the document this frame showed before takes no more events; nor does any
    // of a frame that has gone.
    const std::uint64_t frame_id = webkit_frame_get_id(frame);
    std::erase_if(state.current_documents, [frame_id](const auto& entry) {
        return entry.first == frame_id || !entry.second.frame.lock();
    });
    auto context = GObjectPtr<JSCContext>::adopt(webkit_frame_get_js_context(frame));
    if (!context)
        return;
    // The function owns its bridge: the document's global object holds it, and when the engine collects
    // them both the bridge goes too.
    auto* bridge = new DocumentBridge(state, page, frame);
    auto send = GObjectPtr<JSCValue>::adopt(
        jsc_value_new_function_variadic(context.get(), nullptr, G_CALLBACK(DocumentBridge::send), bridge,
                                        DocumentBridge::release, G_TYPE_NONE));
    auto installer = GObjectPtr<JSCValue>::adopt(jsc_context_evaluate(context.get(), kInstallScript, -1));
    if (installer && jsc_value_is_function(installer.get())) {
        auto deliver = GObjectPtr<JSCValue>::adopt(
            jsc_value_function_call(installer.get(), JSC_TYPE_VALUE, send.get(), G_TYPE_BOOLEAN,
                                    state.with_global_object ? TRUE : FALSE, G_TYPE_NONE));
        if (deliver && jsc_value_is_function(deliver.get()))
            state.current_documents[frame_id] = {bridge->m_document_id, GWeakPtr<WebKitFrame>(frame),
                                                 std::move(deliver)};
    }
    jsc_context_clear_exception(context.get());
}

unsigned DocumentBridge::deliver(ExtensionState& state, std::uint64_t frame, std::uint64_t document,
                                 std::uint64_t callback, std::uint64_t listener, const char* event,
                                 const char* payload) {
    auto found = state.current_documents.find(frame);
    if (found == state.current_documents.end() || found->second.id != document || !found->second.frame.lock())
        return protocol::event_document_gone;
    // Held here: the callback may navigate its frame, which replaces the entry.
    GObjectPtr<JSCValue> deliver = found->second.deliver;
    JSCContext* context = jsc_value_get_context(deliver.get());
    auto value = GObjectPtr<JSCValue>::adopt(jsc_value_new_from_json(context, payload));
    if (!value || jsc_context_get_exception(context)) {
        jsc_context_clear_exception(context);
        value = GObjectPtr<JSCValue>::adopt(jsc_value_new_null(context));
    }
    auto ran = GObjectPtr<JSCValue>::adopt(jsc_value_function_call(
        deliver.get(), G_TYPE_DOUBLE, static_cast<double>(callback), G_TYPE_STRING, event, G_TYPE_DOUBLE,
        static_cast<double>(listener), JSC_TYPE_VALUE, value.get(), G_TYPE_NONE));
    jsc_context_clear_exception(context);
    return ran && jsc_value_is_boolean(ran.get()) && !jsc_value_to_boolean(ran.get())
               ? protocol::event_callback_gone
               : protocol::event_delivered;
}

void DocumentBridge::release(void* self) {
    delete static_cast<DocumentBridge*>(self);
}

std::string DocumentBridge::origin(JSCContext* realm) const {
    auto frame = m_frame.lock();
    if (!frame || !realm)
        return "null";
    // A frame that has navigated shows another document, whose origin is not this one's to claim. The
    // context of a frame is that of its current document's global object, which is the realm of `send`
    // only while this document is current.
    auto current = GObjectPtr<JSCContext>::adopt(webkit_frame_get_js_context(frame.get()));
    if (current.get() != realm)
        return "null";
    // Page script can shadow the main world's `origin`, never that of our own world, which sees the same
    // document: opaque ("null") when it is sandboxed, by attribute or by policy.
    auto& last = m_state.last_caller;
    if (last.realm.get() != realm) {
        auto world = GObjectPtr<JSCContext>::adopt(
            webkit_frame_get_js_context_for_script_world(frame.get(), m_state.origin_world.get()));
        if (!world)
            return "null";
        last = {GObjectPtr<JSCContext>::retain(realm),
                GObjectPtr<JSCValue>::adopt(jsc_context_get_global_object(world.get()))};
    }
    // A removed frame's document can still be reached through a kept invoke, and its frame may still
    // report it as current: a window no longer in a browsing context reads closed, and speaks for nobody.
    auto closed = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(last.global.get(), "closed"));
    jsc_context_clear_exception(jsc_value_get_context(last.global.get()));
    if (!closed || !jsc_value_is_boolean(closed.get()) || jsc_value_to_boolean(closed.get()))
        return "null";
    auto value = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(last.global.get(), "origin"));
    jsc_context_clear_exception(jsc_value_get_context(last.global.get()));
    if (!value || !jsc_value_is_string(value.get()))
        return "null";
    GCharPtr text(jsc_value_to_string(value.get()));
    if (!text || !g_utf8_validate(text.get(), -1, nullptr))
        return "null";
    return text.get();
}

void DocumentBridge::send(GPtrArray* arguments, DocumentBridge* self) {
    if (arguments->len != 3)
        return;
    auto key = argument(arguments, 0);
    auto body = argument(arguments, 1);
    PendingCall call{argument(arguments, 2), {}};
    // Only the document's own invoke calls this, as it should; anything else is answered all the same.
    if (!jsc_value_is_function(call.settle.get()))
        return;
    if (!jsc_value_is_string(key.get()) || !jsc_value_is_string(body.get())) {
        reject_with(call, "The request names no command");
        return;
    }
    auto key_bytes = text_bytes(key.get(), protocol::sent_key_bytes);
    gsize key_size = 0;
    const auto* key_data = static_cast<const char*>(g_bytes_get_data(key_bytes.get(), &key_size));
    call.key.assign(key_data ? key_data : "", key_size); // for the messages of the web process's own
    if (!self->m_state.refusal.empty()) {
        reject_with(call, self->m_state.refusal);
        return;
    }
    WebKitWebPage* page = webkit_web_extension_get_page(self->m_state.extension, self->m_page_id);
    if (!page) {
        reject_with(call, "Command " + call.key + " was not answered: its page has gone");
        return;
    }
    const std::string origin = self->origin(jsc_context_get_current());
    auto body_bytes = text_bytes(body.get(), protocol::sent_arguments_bytes);
    GVariant* parameters = g_variant_new(
        "(@ay@aystt)", byte_array(key_bytes.get()), byte_array(body_bytes.get()), origin.c_str(),
        static_cast<guint64>(self->m_frame_id), static_cast<guint64>(self->m_document_id));
    // The page takes over the floating message, and the callback the pending call.
    webkit_web_page_send_message_to_view(page, webkit_user_message_new(protocol::call_message, parameters),
                                         nullptr, on_answer, new PendingCall(std::move(call)));
}

} // namespace zs::gtk
