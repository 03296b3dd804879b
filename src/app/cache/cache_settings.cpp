#include "app/cache/cache_settings.hpp"

namespace app::cache {

zs::Result<CacheSettings> parse_cache_settings(std::string_view text) {
    CacheSettingsRead read = read_cache_settings(text);
    if (!read.settings)
        return zs::fail_message(std::move(read.error));
    return std::move(*read.settings);
}

} // namespace app::cache
