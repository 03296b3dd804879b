/*
 * Answers content requests from an in-memory asset table: the path is normalised and looked up,
 * and its ending picks the content type.
 */
#include "platform/bridge/bridge_content.hpp"

#include <array>
#include <utility>

namespace zs {

namespace {

std::string_view content_type_of(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> types{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".wasm", "application/wasm"},
        {".woff2", "font/woff2"},
    }};
    // Endings are compared case-sensitively, so "A.PNG" falls through to the generic type. Each
    // starts with a dot, so none is the tail of another and their order does not matter.
    for (const auto& [extension, type] : types)
        if (path.ends_with(extension))
            return type;
    return "application/octet-stream";
}

} // namespace

ContentResponse serve_content(const AssetTable& assets, std::string_view content_security_policy,
                              std::string_view path) {
    ContentResponse response;
    // Set before the lookup so that the 404 return carries the policy too.
    response.content_security_policy = content_security_policy;
    if (path.starts_with('/'))
        path.remove_prefix(1);
    // Replaced before both lookup and typing, so "/" and "" find "index.html" and are typed
    // text/html.
    if (path.empty())
        path = "index.html";
    auto asset = assets.find(path);
    if (asset == assets.end()) {
        response.status = 404;
        response.content_type = "text/plain";
        return response;
    }
    response.content_type = content_type_of(path);
    response.body = asset->second;
    return response;
}

} // namespace zs
