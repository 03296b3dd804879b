#pragma once
// Small file-system services with OS error texts ("<description> (os error N)").

#include "platform/error.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace zs::fs {

// Creates the directory and every missing ancestor with mode 0777 less the umask. A directory that already
// exists, or a symbolic link to one, counts as created.
Result<void> create_dir_all(const std::filesystem::path& path);

// Creates or truncates the file and writes all of `content` (0666 less the umask). A write the system
// accepts with zero bytes fails with "failed to write whole buffer".
Result<void> write_file(const std::filesystem::path& path, std::string_view content);

// Writes `content` to a temporary file in the same directory and renames it over `path`, so readers see
// the old or the new content, never a truncated file.
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view content);

// Reads the whole file. Fails with the OS error; a directory fails with EISDIR.
Result<std::string> read_file(const std::filesystem::path& path);

} // namespace zs::fs
