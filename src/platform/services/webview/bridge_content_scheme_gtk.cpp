// Local content: zs://localhost/<path>, served from the manifest's asset table.

#include "platform/services/webview/bridge_host_gtk.hpp"

#include "platform/gtk/webkit_handles.hpp"

namespace zs::gtk {

void BridgeHost::on_content_request(WebKitURISchemeRequest* request, void* data) {
    auto bridge = static_cast<std::weak_ptr<PageCalls>*>(data)->lock();
    const char* path = webkit_uri_scheme_request_get_path(request);
    ContentResponse content;
    if (bridge) {
        content = bridge->serve_content(path ? path : "/");
    } else { // the application has gone
        content.status = 404;
        content.content_type = "text/plain";
    }

    // The asset table lives as long as the bridge, which the stream keeps while it is read: no copy.
    auto* keep = new std::shared_ptr<PageCalls>(std::move(bridge));
    auto body = GBytesPtr::adopt(g_bytes_new_with_free_func(
        content.body.data(), content.body.size(),
        [](void* kept) { delete static_cast<std::shared_ptr<PageCalls>*>(kept); }, keep));
    auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(body.get()));
    auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(content.body.size())));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(content.status), nullptr);
    auto headers = SoupHeadersPtr::adopt(soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE));
    soup_message_headers_append(headers.get(), "Content-Type", content.content_type.c_str());
    if (!content.content_security_policy.empty())
        soup_message_headers_append(headers.get(), "Content-Security-Policy",
                                    content.content_security_policy.c_str());
    // The response takes the headers over.
    webkit_uri_scheme_response_set_http_headers(response.get(), headers.release());
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

} // namespace zs::gtk
