#pragma once
// Small file-system services with OS error texts ("<description> (os error N)").

#include "platform/error.hpp"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unistd.h>

namespace zs::fs {

// Creates the directory and every missing ancestor with mode 0777 less the umask. A directory that already
// exists, or a symbolic link to one, counts as created.
Result<void> create_dir_all(const std::filesystem::path& path);

// The write(2) call that write_all repeats; replaceable so the loop's edge cases can be driven directly.
using WriteCall = ssize_t (*)(int fd, const void* data, std::size_t size);

// Writes every byte of `content` to `fd`, repeating partial writes and retrying interrupted ones. A write
// that accepts zero bytes fails with "failed to write whole buffer".
Result<void> write_all(int fd, std::string_view content, WriteCall call = ::write);

// Creates or truncates the file and writes all of `content` (0666 less the umask). Written in place and
// not synced: a failure can leave the file partly written.
Result<void> write_file(const std::filesystem::path& path, std::string_view content);

// Writes `content` to a temporary file in the same directory, syncs it and renames it over `path`, so
// readers see the old or the new content, never a truncated file. A symbolic link at `path` is replaced,
// not followed.
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view content);

// Reads the whole file. Fails with the OS error; a directory fails with EISDIR.
Result<std::string> read_file(const std::filesystem::path& path);

} // namespace zs::fs
