#pragma once
// Removing the program's stored JSON data from the application data directory.

#include "platform/core/error.hpp"
#include "platform/runtime/app_handle.hpp"

#include <filesystem>
#include <string_view>

namespace app::cache {

// Whether the name's extension, the bytes after its last dot, is exactly "json". A name whose only dot is
// its first byte has no extension (".json" has none; "..json" has "json").
bool has_json_extension(std::string_view name);

// Removes every entry directly in the application data directory, other than a directory, whose name has
// the extension "json"; a link goes as itself. Fails with "unknown path" when the directory cannot be
// resolved; see clear_app_store_data_in for the rest. Blocks the calling thread.
zs::Result<void> clear_app_store_data(const zs::AppHandle& app);

// The same for `data_dir`, a link at which is followed. Succeeds without doing anything when it cannot be
// examined (missing, dangling, a parent not searchable); fails with the OS error when it exists but cannot
// be listed. Failed removals are ignored.
zs::Result<void> clear_app_store_data_in(const std::filesystem::path& data_dir);

} // namespace app::cache
