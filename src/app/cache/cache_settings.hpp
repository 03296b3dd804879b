#pragma once
// The settings of automatic clearing and the strict reader of "cache-settings.json".

#include "platform/core/error.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace app::cache {

// The four settings of automatic clearing, in the order of the array form (also alphabetical).
struct CacheSettings {
    bool auto_clear_enabled = false;
    std::uint64_t auto_clear_interval_hours = 168;
    std::string auto_clear_type = "http_cache";
    std::optional<std::string> last_auto_cleared_at;

    bool operator==(const CacheSettings&) const = default;
};

// Reads `text` as one JSON object (or positional array) of the four settings, each missing one at its
// default. Strict: exactly JSON, only space, tab, line feed and carriage return around the value, no
// byte-order mark, each of the four keys at most once, unknown keys skipped with their values however
// deeply nested (without recursion). A failure's message says what is wrong and where.
zs::Result<CacheSettings> parse_cache_settings(std::string_view text);

} // namespace app::cache
