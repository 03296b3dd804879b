#pragma once
// The byte size of a directory tree.

#include "platform/fs/tree_walk.hpp"

#include <cstdint>
#include <filesystem>

namespace app::cache {

// The sum of the lengths of everything below `path` that is no directory: a file's apparent length, a
// symbolic link's own length. A link at `path` itself is followed; links below it never are. Entries that
// cannot be examined count 0, and so does a `path` that is missing or no directory that can be listed. The
// sum wraps modulo 2^64. Never fails, changes nothing. Blocks for the whole walk.
std::uint64_t dir_size(const std::filesystem::path& path,
                       std::size_t max_open = zs::fs::default_max_open_dirs);

} // namespace app::cache
