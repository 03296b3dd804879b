#pragma once
// The two file operations the logger needs, kept below both it and the file services (fs/, which offers
// them under its own name): writing a whole buffer to a descriptor, and creating a directory with its
// ancestors.

#include "platform/core/error.hpp"

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <sys/types.h>
#include <unistd.h>

namespace zs {

// Creates the directory and every missing ancestor with mode 0777 less the umask. A directory that already
// exists, or a symbolic link to one, counts as created.
Result<void> create_dir_all(const std::filesystem::path& path);

// The write(2) call that write_all repeats; replaceable so the loop's edge cases can be driven directly.
using WriteCall = ssize_t (*)(int fd, const void* data, std::size_t size);

// Writes every byte of `content` to `fd`, repeating partial writes and retrying interrupted ones. A write
// that accepts zero bytes fails with "failed to write whole buffer".
Result<void> write_all(int fd, std::string_view content, WriteCall call = ::write);

} // namespace zs
