#pragma once
// The command bridge in one document of a web process: window.__ZS_INTERNALS__.invoke, made at
// window-object-cleared in the document's main world before any page script runs, and each of its calls
// sent to the program as one message with reply, carrying the origin of the calling document as the
// engine knows it at the time of the call. Web process main thread only.

#include "platform/glib/gobject_ptr.hpp"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <webkit2/webkit-web-extension.h>

namespace zs::gtk {

// What the bridges of every document in the process share.
struct ExtensionState {
    WebKitWebExtension* extension = nullptr;
    // A world no page script reaches, in which a document's origin is read.
    GObjectPtr<WebKitScriptWorld> origin_world;
    // That world's global object for the document that called last (`realm`, its main world's context):
    // calls come from one document at a time, and making the world's context anew for each would be much
    // of their cost. Dropped when any frame is given a new document, so it keeps none that has gone for
    // long.
    struct {
        GObjectPtr<JSCContext> realm;
        GObjectPtr<JSCValue> global;
    } last_caller;
    // The documents that frames show now, by frame id, each with the function that hands an event to one
    // of its callbacks; a frame's entry is replaced when it takes a new document.
    struct Document {
        std::uint64_t id = 0;
        GWeakPtr<WebKitFrame> frame;
        GObjectPtr<JSCValue> deliver; // (callback id, event name, listener id, payload) -> whether it ran
    };
    std::unordered_map<std::uint64_t, Document> current_documents;
    bool with_global_object = false;
    // When not empty, every call is rejected with it at once: the extension cannot serve this program.
    std::string refusal;
    std::uint64_t documents = 0;
};

class DocumentBridge {
public:
    // Gives the document that `frame` of `page` has just been given its invoke (and window.__ZS__ when the
    // settings ask for it). A document whose globals exist already keeps them.
    static void install(ExtensionState& state, WebKitWebPage* page, WebKitFrame* frame);

    // Hands one event to a callback of the document that frame `frame` shows, when that is document
    // `document`; the outcome is one of bridge_protocol's EventOutcome values.
    static unsigned deliver(ExtensionState& state, std::uint64_t frame, std::uint64_t document,
                            std::uint64_t callback, std::uint64_t listener, const char* event,
                            const char* payload);

    DocumentBridge(const DocumentBridge&) = delete;
    DocumentBridge& operator=(const DocumentBridge&) = delete;

private:
    DocumentBridge(ExtensionState& state, WebKitWebPage* page, WebKitFrame* frame);

    // The native half of invoke: (key, arguments' JSON, settle(ok, value)), called only by the document's
    // own invoke, in the document's realm.
    static void send(GPtrArray* arguments, DocumentBridge* self);
    static void release(void* self);
    // The origin of this document, read now in a world of its own; "null" when the document is no longer
    // the one its frame shows, or the frame has gone.
    std::string origin(JSCContext* realm) const;

    ExtensionState& m_state;
    std::uint64_t m_page_id;
    GWeakPtr<WebKitFrame> m_frame;
    // Who is calling, for a later message from the program to address: the frame, and which of the
    // documents it has shown (a frame that navigates shows a new document).
    std::uint64_t m_frame_id;
    std::uint64_t m_document_id;
};

} // namespace zs::gtk
