#pragma once
// The byte size of a directory tree.

#include "platform/fs/tree_walk.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

namespace app::cache {

// The sum of the lengths of everything below `path` that is no directory: a file's apparent length, a
// symbolic link's own length. A link at `path` itself is followed; links below it never are. Entries that
// cannot be examined count 0, and so does a `path` that is missing or no directory that can be listed. The
// sum wraps modulo 2^64. Never fails, changes nothing. Blocks for the whole walk.
std::uint64_t dir_size(const std::filesystem::path& path,
                       std::size_t max_open = zs::fs::default_max_open_dirs);

// Starts a task on another thread, at once or later; the walk below never waits for one to start.
using SpawnTask = std::function<void(std::function<void()>)>;

// dir_size of each of `paths`, in their order, with the trees walked together: the calling thread walks,
// and up to `helpers` tasks started with `spawn` take subdirectories off it while they run. The calling
// thread does whatever no helper has taken, so the answer never depends on a helper running. Safe from
// any thread; blocks until every tree is walked.
std::vector<std::uint64_t> dir_sizes(std::span<const std::filesystem::path> paths, const SpawnTask& spawn,
                                     std::size_t helpers,
                                     std::size_t max_open = zs::fs::default_max_open_dirs);

} // namespace app::cache
