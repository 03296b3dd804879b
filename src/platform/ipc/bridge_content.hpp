#pragma once
// Our content scheme (zs://localhost/<path>): serves the manifest's asset table, with the manifest's
// content security policy as a header of every response. Safe from any thread.

#include "platform/app/manifest.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zs {

struct ContentResponse {
    int status = 200;
    std::string content_type;
    std::span<const std::uint8_t> body;  // in the asset table, which lives as long as the manifest
    std::string content_security_policy; // empty: no header
};

// The policy as served: the manifest's own.
std::string served_content_security_policy(const SecuritySettings& security);

// The response to a request for `path` (the URL's path, "/" for the start page "index.html").
ContentResponse serve_content(const AppManifest& manifest, std::string_view path);

} // namespace zs
