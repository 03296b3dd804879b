#pragma once
// Opening a file or directory a page names: only one inside the program's own directories, reached without
// links out of them, of the kind asked for, and for a file of bounded size; never a device, FIFO or socket.
// Portable (POSIX).

#include "platform/core/error.hpp"
#include "platform/core/unique_fd.hpp"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace zs::fs {

// The longest path a page may name.
inline constexpr std::size_t max_page_path_bytes = 4096;

struct PageEntry {
    UniqueFd fd;      // open for reading, with O_NONBLOCK
    std::string path; // canonical
    std::uint64_t size = 0;
};

// Opens the regular file at `path` when it is a UTF-8 absolute path of at most max_page_path_bytes whose
// canonical form lies inside (not at) one of `dirs`, and holds at most `max_bytes` bytes. Refused, "the path
// is not a UTF-8 path of at most 4096 bytes", or "the <noun> <path> " and: "is not an absolute path", "does
// not exist", "is not in the application's data or cache directory", "is not a regular file", "is larger
// than <max_bytes> bytes".
Result<PageEntry> open_page_file(const std::string& path, std::span<const std::filesystem::path> dirs,
                                 std::uint64_t max_bytes, std::string_view noun);

// As open_page_file, for a directory ("... is not a directory").
Result<PageEntry> open_page_directory(const std::string& path, std::span<const std::filesystem::path> dirs,
                                      std::string_view noun);

} // namespace zs::fs
