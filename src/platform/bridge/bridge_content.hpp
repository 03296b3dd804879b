#pragma once
// Our content scheme (zs://localhost/<path>): serves an asset table, with a content security policy as a
// header of every response. Safe from any thread.

#include "platform/ipc/page_calls.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>

namespace zs {

// Web assets served through the content scheme, by path. The program embeds none.
using AssetTable = std::map<std::string, std::span<const std::uint8_t>, std::less<>>;

// The response to a request for `path` (the URL's path, "/" for the start page "index.html"); the body
// points into `assets`.
ContentResponse serve_content(const AssetTable& assets, std::string_view content_security_policy,
                              std::string_view path);

} // namespace zs
