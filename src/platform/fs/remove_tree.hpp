#pragma once
// Removing a directory tree without following any symbolic link.
//
// Not std::filesystem: its remove() deletes empty directories too, and remove_all() is not bound to work
// relative to open handles (done by path, a directory swapped for a link mid-walk leads it out of the
// tree) nor to bound the descriptors it holds on a deep tree.

#include "platform/core/error.hpp"
#include "platform/fs/tree_walk.hpp"

namespace zs::fs {

// Removes the entry `name` of the directory at `dir_fd`: a symbolic link (or any other non-directory) as
// itself, a directory depth first with everything below it, relative to open handles and entering only
// real directories. Entries already gone count as removed. The first other failure ends the removal with
// its OS error and leaves in place what was not yet removed.
Result<void> remove_tree_at(int dir_fd, const char* name, std::size_t max_open = default_max_open_dirs);

} // namespace zs::fs
