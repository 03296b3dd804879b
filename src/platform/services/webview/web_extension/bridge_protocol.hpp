#pragma once
// What the command bridge's web-process extension and the program say to each other: the extension's file,
// its settings, and the two messages of one call. Both sides include this header; it names no WebKit type,
// since the two sides build against different WebKit headers.

#include <cstddef>

namespace zs::gtk::bridge_protocol {

// The extension's file, and the exported text that tells which build it belongs to.
inline constexpr const char* extension_file = "libzs-web-extension.so";
inline constexpr const char* build_id_symbol = "zs_web_extension_build_id";

// The extension's initialization data: (build id of the program, whether pages get window.__ZS__).
inline constexpr const char* settings_format = "(sb)";

// One call, sent to the web view with reply: (key, the arguments' JSON text, the calling document's origin
// as the engine serialises it, frame id, document id). A document id counts up in its web process, one for
// each document that a frame shows. Key and arguments are bytes, not strings: a page's
// text need not be valid UTF-8 once cut at a limit, and may hold NUL characters.
inline constexpr const char* call_message = "zs-bridge-call";
inline constexpr const char* call_format = "(ayaystt)";
// The reply: (whether the command succeeded, its answer as JSON: a value, or a message string).
inline constexpr const char* answer_message = "zs-bridge-answer";
inline constexpr const char* answer_format = "(bs)";

// One event for a page's callback, sent to the page with reply: (frame id, document id, the callback's id
// in that document, the listener's id, the event's name, its payload as JSON text).
inline constexpr const char* event_message = "zs-bridge-event";
inline constexpr const char* event_format = "(ttttss)";
// The reply: (what became of it: one of the values below).
inline constexpr const char* event_outcome_format = "(u)";
enum EventOutcome : unsigned { event_delivered = 0, event_document_gone = 1, event_callback_gone = 2 };

// The most of a key and of the arguments' text that the extension sends: one byte past the limits of the
// command bridge, so an oversized call is known as such without being sent whole.
inline constexpr std::size_t sent_key_bytes = 1024 + 1;
inline constexpr std::size_t sent_arguments_bytes = (std::size_t{16} << 20) + 1;

} // namespace zs::gtk::bridge_protocol
