#pragma once
// Emptying the web engine's HTTP cache directory, "WebKit" in the application cache directory.

#include "platform/core/error.hpp"
#include "platform/runtime/app_handle.hpp"

#include <filesystem>

namespace app::cache {

// Removes every entry of "WebKit" in the application cache directory and keeps the directory itself.
// Fails with "unknown path" when that directory cannot be resolved; see clear_http_cache_in for the rest.
// Blocks the calling thread for the whole walk; safe to run from several threads at once.
zs::Result<void> clear_http_cache_only_inner(const zs::AppHandle& app);

// Empties `cache_dir`/WebKit without following any symbolic link: links inside are removed as links,
// directories with everything below them. Succeeds without doing anything when "WebKit" is a symbolic link
// (whatever it leads to) or cannot be examined (missing, a parent not searchable); fails with the OS error
// when it exists but cannot be listed (a regular file, not readable). A removal that fails, wholly or in
// part, is ignored.
zs::Result<void> clear_http_cache_in(const std::filesystem::path& cache_dir);

} // namespace app::cache
