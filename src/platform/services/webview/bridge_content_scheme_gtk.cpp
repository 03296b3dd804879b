// Local content: zs://localhost/<path>, served from the manifest's asset table.

#include "platform/services/webview/bridge_host_gtk.hpp"

#include "platform/app/manifest.hpp"
#include "platform/gtk/webkit_handles.hpp"
#include "platform/ipc/bridge_content.hpp"

namespace zs::gtk {

void BridgeHost::on_content_request(WebKitURISchemeRequest* request, void* data) {
    auto* self = static_cast<BridgeHost*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    ContentResponse content = serve_content(self->m_bridge->manifest(), path ? path : "/");

    // The asset table lives as long as the manifest, which outlives every request: no copy.
    auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_data(
        content.body.data(), static_cast<gssize>(content.body.size()), nullptr));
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
