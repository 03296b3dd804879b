#pragma once
// Reading an image file a page names: only a regular file of at most max_page_image_file_bytes inside one
// of the program's own directories, reached without links out of them, and never a device, FIFO or
// socket. Portable (POSIX).

#include "platform/core/error.hpp"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace zs {

// The file's bytes, or why it is refused ("the file <path> ..." messages).
Result<std::vector<std::uint8_t>> read_page_image_file(const std::string& path,
                                                       std::span<const std::filesystem::path> allowed_dirs);

} // namespace zs
