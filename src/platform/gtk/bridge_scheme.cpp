// Calls that arrive by our custom scheme: POST zs-ipc://localhost/<key>, the arguments' JSON percent-encoded
// in the request header "Zs-Arguments". The body is never read.

#include "platform/gtk/bridge_host.hpp"

#include "platform/gtk/webkit_handles.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace zs::gtk {

namespace {

constexpr guint kOk = 200;
constexpr guint kRejected = 400;
constexpr guint kMethodNotAllowed = 405;

// The arguments ride percent-encoded in a request header, never in the body: the engine crashes handing
// over a body that holds a Blob, File or FormData, and any page can send one.
std::string read_arguments(SoupMessageHeaders* headers) {
    const char* value = headers ? soup_message_headers_get_one(headers, bridge_arguments_header) : nullptr;
    return value ? decode_arguments_header(value) : std::string();
}

// Answers with `json` as the body. A request whose page has gone is left unanswered and released.
void finish(WebKitURISchemeRequest* request, guint status, const std::string& json,
            const std::string& origin) {
    if (!webkit_uri_scheme_request_get_web_view(request))
        return;
    auto bytes = GBytesPtr::adopt(g_bytes_new(json.data(), json.size()));
    auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(json.size())));
    webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
    auto headers = SoupHeadersPtr::adopt(soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE));
    soup_message_headers_append(headers.get(), "Content-Type", "application/json");
    soup_message_headers_append(headers.get(), "Access-Control-Allow-Origin",
                                origin.empty() ? "*" : origin.c_str());
    // The response takes the headers over.
    webkit_uri_scheme_response_set_http_headers(response.get(), headers.release());
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

} // namespace

void BridgeHost::on_bridge_request(WebKitURISchemeRequest* request, void* data) {
    auto* self = static_cast<BridgeHost*>(data);
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin_header = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    const std::string origin = origin_header ? origin_header : "";

    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (!method || std::string_view(method) != "POST") {
        finish(request, kMethodNotAllowed,
               InvokeResponse::error(fmt::format("Method {} is not allowed: commands are sent with POST",
                                                 method ? method : "(none)"))
                   .json,
               origin);
        return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto key = decode_command_path(path ? path : "");
    if (!key) {
        finish(request, kRejected, InvokeResponse::error("The request names no command").json, origin);
        return;
    }

    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    BridgeCall call;
    call.key = std::move(*key);
    // A missing or "null" origin (a file: page, a sandboxed frame) is opaque: no grant names it.
    call.origin = self->m_bridge->local_content().classify(origin);
    call.window_label = label_of(view);
    call.webview_label = call.window_label;
    call.read_arguments = [headers] { return read_arguments(headers); }; // read within invoke
    auto held = GObjectPtr<WebKitURISchemeRequest>::retain(request);
    self->m_bridge->invoke(std::move(call), [held, origin](const InvokeResponse& response) {
        finish(held.get(), response.ok ? kOk : kRejected, response.json, origin);
    });
}

} // namespace zs::gtk
