/*
 * Resolves both directories before any walk, measures them in one shared run of dir_sizes, and
 * writes the totals as JSON text.
 */
#include "app/cache/cache_size.hpp"

#include "app/cache/dir_size.hpp"

#include <fmt/format.h>
#include <iterator>

namespace app::cache {

namespace {

// With the caller, as many threads as the task pool has workers.
constexpr std::size_t walk_helpers = 3;

} // namespace

zs::Result<CacheSize> get_cache_size(const zs::AppHandle& app) {
    auto data_dir = app.path().app_data_dir();
    if (!data_dir)
        return zs::fail(data_dir.error());
    auto cache_dir = app.path().app_cache_dir();
    if (!cache_dir)
        return zs::fail(cache_dir.error());
    const std::filesystem::path dirs[] = {*data_dir, *cache_dir};
    // dir_sizes calls the lambda only before it returns, so holding `app` by reference is enough.
    // Totals come back in the order of `dirs`: data first, then cache.
    const std::vector<std::uint64_t> sizes = dir_sizes(
        dirs, [&app](std::function<void()> task) { app.spawn(std::move(task)); }, walk_helpers);
    CacheSize size;
    size.app_data_bytes = sizes[0];
    size.app_cache_bytes = sizes[1];
    size.total_bytes = size.app_data_bytes + size.app_cache_bytes;
    return size;
}

std::string cache_size_to_json(const CacheSize& size) {
    std::string text;
    // 53 bytes of fixed text plus three numbers of at most 20 digits.
    text.reserve(128); // the longest answer is 113 bytes
    fmt::format_to(std::back_inserter(text),
                   R"({{"app_data_bytes":{},"app_cache_bytes":{},"total_bytes":{}}})", size.app_data_bytes,
                   size.app_cache_bytes, size.total_bytes);
    return text;
}

} // namespace app::cache
