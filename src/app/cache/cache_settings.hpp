#pragma once
// Reading "cache-settings.json", the settings of automatic clearing.

#include "app/cache/settings_reader.hpp"
#include "platform/error.hpp"

#include <string_view>

namespace app::cache {

// The record, or a failure whose message describes the fault and where it lies. Strict: exactly JSON,
// only space, tab, line feed and carriage return around the value, no byte-order mark, each of the four
// keys at most once, unknown keys skipped.
zs::Result<CacheSettings> parse_cache_settings(std::string_view text);

} // namespace app::cache
