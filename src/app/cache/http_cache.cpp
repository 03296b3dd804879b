#include "app/cache/http_cache.hpp"

#include "platform/fs/listing.hpp"
#include "platform/fs/remove_tree.hpp"

#include <cerrno>
#include <unistd.h>

namespace app::cache {

zs::Result<void> clear_http_cache_only_inner(const zs::AppHandle& app) {
    auto cache_dir = app.path().app_cache_dir();
    if (!cache_dir)
        return zs::fail(cache_dir.error());
    return clear_http_cache_in(*cache_dir);
}

zs::Result<void> clear_http_cache_in(const std::filesystem::path& cache_dir) {
    return zs::fs::for_each_entry_if_present(
        cache_dir / "WebKit",
        [](int dir_fd, const dirent& entry) {
            // Every outcome is ignored: an entry another clearing removed first, or one that may not be
            // removed, leaves the others to be tried. unlinkat removes a link itself, never its target.
            if (entry.d_type == DT_DIR || (::unlinkat(dir_fd, entry.d_name, 0) != 0 && errno == EISDIR))
                (void)zs::fs::remove_tree_at(dir_fd, entry.d_name);
        },
        zs::fs::LinkAtPath::Nothing);
}

} // namespace app::cache
