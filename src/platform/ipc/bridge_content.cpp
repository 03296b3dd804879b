/*
 * Answers a content request from the manifest's asset table: the path is reduced to a table key,
 * looked up, and given a content type by its extension. The body is a view of the asset's bytes,
 * not a copy.
 */
#include "platform/ipc/bridge_content.hpp"

#include <array>
#include <utility>

namespace zs {

namespace {

// The dot is part of each match, so "app.mjs" is not taken for ".js". Case matters: "A.PNG" gets
// the general binary type.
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
    for (const auto& [extension, type] : types)
        if (path.ends_with(extension))
            return type;
    return "application/octet-stream";
}

} // namespace

std::string served_content_security_policy(const SecuritySettings& security) {
    // The rewriting that the manifest allows has nothing to add: the command bridge reaches a page from its
    // web process, by no request that a policy could block.
    return security.csp;
}

ContentResponse serve_content(const AppManifest& manifest, std::string_view path) {
    ContentResponse response;
    // Set before the look-up so that the 404 carries the policy too.
    response.content_security_policy = served_content_security_policy(manifest.config.app.security);
    // Table keys have no leading slash: "/js/app.js" looks up "js/app.js". One slash at most is
    // removed, and both "" and "/" end up as the start page.
    if (path.starts_with('/'))
        path.remove_prefix(1);
    if (path.empty())
        path = "index.html";
    auto asset = manifest.assets.find(path);
    if (asset == manifest.assets.end()) {
        response.status = 404;
        response.content_type = "text/plain";
        return response;
    }
    response.content_type = content_type_of(path);
    response.body = asset->second;
    return response;
}

} // namespace zs
