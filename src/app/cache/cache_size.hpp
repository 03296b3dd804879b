#pragma once
// How many bytes the application data and cache directories hold.

#include "platform/core/error.hpp"
#include "platform/runtime/app_handle.hpp"

#include <cstdint>
#include <string>

namespace app::cache {

struct CacheSize {
    std::uint64_t app_data_bytes = 0;
    std::uint64_t app_cache_bytes = 0;
    std::uint64_t total_bytes = 0; // the two above, wrapping modulo 2^64

    bool operator==(const CacheSize&) const = default;
};

// Resolves both directories first ("unknown path" when either cannot be), then measures each as dir_size
// does, both at once, with helpers on the application's task pool. Missing or unreadable directories
// count 0. Blocks the calling thread until both walks are done: call it on the task pool.
zs::Result<CacheSize> get_cache_size(const zs::AppHandle& app);

// {"app_data_bytes":N,"app_cache_bytes":N,"total_bytes":N}: compact, in this order, plain integers.
std::string cache_size_to_json(const CacheSize& size);

} // namespace app::cache
