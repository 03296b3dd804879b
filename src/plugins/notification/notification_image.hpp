#pragma once
// Which image file a page may have the notification server show: the server opens the path itself, so it
// must be a regular PNG, JPEG or GIF file of at most max_image_bytes inside one of the program's own
// directories, reached without symbolic links out of them. Never a device, a FIFO or a socket. Portable
// (POSIX).

#include "platform/core/error.hpp"

#include <filesystem>
#include <span>
#include <string>

namespace zs::plugins::notification {

// The canonical path of the image at `path` (absolute), or why it is refused.
Result<std::string> checked_image_path(const std::string& path,
                                       std::span<const std::filesystem::path> allowed_dirs);

} // namespace zs::plugins::notification
