#pragma once
// Reading a directory stream entry by entry.

#include "platform/core/error.hpp"
#include "platform/core/unique_fd.hpp"

#include <dirent.h>
#include <filesystem>
#include <functional>

namespace zs::fs {

// What a symbolic link at the listed path itself stands for.
enum class LinkAtPath {
    Follow,  // the directory it leads to is listed
    Nothing, // nothing is listed: a planted link must not lead a clearing out of our directories
};

// Calls `visit` with the handle of the directory at `path` and each of its entries, in the listing's
// order, while the listing is open; an entry that cannot be read is skipped. Does nothing when the path's
// metadata cannot be read (missing, dangling, a parent not searchable), which callers take as nothing to
// clear; fails with the OS error when it exists but cannot be listed (no directory, not readable, gone
// meanwhile).
Result<void> for_each_entry_if_present(const std::filesystem::path& path,
                                       const std::function<void(int dir_fd, const dirent& entry)>& visit,
                                       LinkAtPath link = LinkAtPath::Follow);

// The next entry of `dir` other than "." and "..". Null at the end of the listing and on a failure, which
// leaves its errno in `error` (0 at the end); a listing that has failed yields nothing further.
dirent* next_entry(DIR* dir, int& error);

} // namespace zs::fs
