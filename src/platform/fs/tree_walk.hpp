#pragma once
// A depth-first walk of a directory tree relative to open directory handles. Subdirectories are opened
// with O_NOFOLLOW from their parent's handle, so no symbolic link below the root is ever followed, and a
// link swapped in for a directory during the walk is refused instead of entered.
//
// The walk holds at most `max_open` handles. Past that depth the shallowest open directory is set aside:
// the rest of its listing is handed to the visitor at once (subdirectories kept by name) and its handle
// closed; the walk reopens it through ".." of its last child when it gets back to it, after checking that
// it is the same directory (device and inode), else by the names from the root, checking each step. So a
// chain thousands of levels deep is walked in full without running the process out of descriptors.

#include "platform/core/unique_fd.hpp"

#include <cstddef>
#include <string>

namespace zs::fs {

enum class WalkStep { Continue, Descend, Stop };

// What a walk does with what it finds. Each call gets the handle of the directory that the name is in.
class TreeVisitor {
public:
    virtual ~TreeVisitor() = default;
    // A listed entry with the listing's type (DT_UNKNOWN where the file system gives none). Descend enters
    // it. The entries of a directory that is set aside arrive early, before the current subtree is done.
    virtual WalkStep entry(int dir_fd, const char* name, unsigned char type) = 0;
    // Opening a subdirectory failed; ELOOP or ENOTDIR when it is no directory (any more).
    virtual WalkStep open_failed(int dir_fd, const char* name, int error) = 0;
    // Reading a listing failed; ENOENT when the directory has been removed meanwhile. Its walk ends.
    virtual WalkStep listing_failed(int error) = 0;
    // A subdirectory has been walked in full and closed.
    virtual WalkStep left(int dir_fd, const char* name) = 0;
};

// How the root was opened: `path` relative to `base_fd` with `open_flags`, kept to reopen it if need be.
struct WalkRoot {
    int base_fd;
    std::string path;
    int open_flags;
};

inline constexpr std::size_t default_max_open_dirs = 64;

// Walks the tree under `root_dir`, an open handle of `root`. Returns false when a visitor's Stop ended the
// walk, or when the way back to a set-aside directory was lost (it was moved or replaced meanwhile).
bool walk_tree(const WalkRoot& root, UniqueFd root_dir, TreeVisitor& visitor,
               std::size_t max_open = default_max_open_dirs);

} // namespace zs::fs
