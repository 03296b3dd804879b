#pragma once
// The cache settings record and the strict JSON reader behind parse_cache_settings. This header stays free
// of the project's error type so that the fuzzer, built with another compiler, can build the reader too.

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
// default. Returns the record, or the description of the first fault and where it lies. Iterative: deeply
// nested values are skipped without recursion.
struct CacheSettingsRead {
    std::optional<CacheSettings> settings;
    std::string error; // set when `settings` is empty
};
CacheSettingsRead read_cache_settings(std::string_view text);

} // namespace app::cache
