#pragma once
// Small file-system services with OS error texts ("<description> (os error N)").

#include "platform/core/error.hpp"
#include "platform/core/file_primitives.hpp"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace zs::fs {

// Kept in core for the logger (file_primitives.hpp), offered here with the other file services.
using zs::create_dir_all;
using zs::write_all;
using zs::WriteCall;

// Creates or truncates the file and writes all of `content` (0666 less the umask). Written in place and
// not synced: a failure can leave the file partly written.
Result<void> write_file(const std::filesystem::path& path, std::string_view content);

// Writes `content` to a temporary file in the same directory, syncs it and renames it over `path`, so
// readers see the old or the new content, never a truncated file. A symbolic link at `path` is replaced,
// not followed.
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view content);

// The most read_file takes in by default: far above any file this program reads, yet never all of memory.
inline constexpr std::size_t default_read_limit = 16 * 1024 * 1024;

// Reads the whole of a regular file of at most `max_size` bytes; a symbolic link to one is followed. Never
// waits for a writer: a FIFO or device fails at once with "<kind>, not a regular file" (a socket with ENXIO,
// a directory with EISDIR), and a file over `max_size` fails with "larger than <max_size> bytes" after at
// most `max_size` + 1 bytes are read. Files that report size 0 (/proc) are read up to the limit. Other
// failures carry the OS error.
Result<std::string> read_file(const std::filesystem::path& path, std::size_t max_size = default_read_limit);

// What read_regular found at a descriptor: its status, and its whole content unless it was refused.
struct RegularRead {
    enum class Refused { No, NotRegular, TooLarge };
    struct stat info {};
    Refused refused = Refused::No;
    std::string content;
};

// Reads the whole of the regular file open at `fd` (opened with O_NONBLOCK, so that a FIFO could not hold the
// open), reading at most one byte past `max_size`. A directory fails with EISDIR; any other file that is not
// regular, or one that reports or reaches more than `max_size` bytes, is refused without being read.
Result<RegularRead> read_regular(int fd, std::size_t max_size);

// Appends what is left to read at `fd` to `content`, reading at most one byte past `max_size` in all: false
// when the content would pass `max_size` (what was read is then cut short), true at the end of the file.
Result<bool> read_rest(int fd, std::string& content, std::size_t max_size);

} // namespace zs::fs
