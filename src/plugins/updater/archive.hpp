#pragma once
// Unpacking a release archive (a gzip-compressed tar, ustar, pax or GNU format) into a directory, every
// entry confined to it. Only regular files, directories and relative symbolic links that point downward
// (no "..") are taken; an absolute name, a ".." component, a name through a link or a file, an entry
// that appears twice, a hard link, a device or FIFO, an unknown entry type, a bad header checksum, a
// truncated stream, data after the archive's end and any limit passed refuse the whole archive. Safe
// from any thread.

#include "platform/core/error.hpp"

#include <cstddef>
#include <cstdint>

namespace zs::plugins::updater {

struct UnpackLimits {
    std::uint64_t max_total_bytes = std::uint64_t{1} << 30; // of all regular files together
    std::uint64_t max_entries = 100'000;
    std::size_t max_name_bytes = 1024; // of an entry's name and of a link's target
    std::size_t max_depth = 32;        // components of an entry's name
};

// Unpacks the archive read from `archive_fd` (from its start, not from its offset) into the directory
// open at `dir_fd`, which should be empty and private to the caller. Directories are made 0755, files
// 0755 when the archive marks them executable and 0644 otherwise. On failure, whatever was unpacked so
// far stays for the caller to remove.
Result<void> unpack_archive(int archive_fd, int dir_fd, const UnpackLimits& limits = {});

} // namespace zs::plugins::updater
