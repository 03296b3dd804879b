#include "platform/ipc/bridge_content.hpp"

#include "platform/ipc/bridge.hpp"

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
    for (const auto& [extension, type] : types)
        if (path.ends_with(extension))
            return type;
    return "application/octet-stream";
}

// Appends `source` to the directive named `name` in `policy`; false when the policy has no such directive.
bool add_source(std::string& policy, std::string_view name, std::string_view source) {
    std::size_t start = 0;
    while (start <= policy.size()) {
        std::size_t end = policy.find(';', start);
        if (end == std::string::npos)
            end = policy.size();
        std::size_t first = policy.find_first_not_of(' ', start);
        if (first < end) {
            std::string_view directive(policy.data() + first, end - first);
            if (directive.starts_with(name) &&
                (directive.size() == name.size() || directive[name.size()] == ' ')) {
                std::size_t last = policy.find_last_not_of(' ', end - 1) + 1;
                policy.insert(last, " " + std::string(source));
                return true;
            }
        }
        start = end + 1;
    }
    return false;
}

} // namespace

std::string served_content_security_policy(const SecuritySettings& security) {
    std::string policy = security.csp;
    if (policy.empty() || !security.rewrite_csp)
        return policy;
    if (!add_source(policy, "connect-src", bridge_origin))
        add_source(policy, "default-src", bridge_origin);
    return policy;
}

ContentResponse serve_content(const AppManifest& manifest, std::string_view path) {
    ContentResponse response;
    response.content_security_policy = served_content_security_policy(manifest.config.app.security);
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
