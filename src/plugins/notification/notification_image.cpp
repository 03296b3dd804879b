/*
 * Vets an icon file named by a page: it is opened within the allowed directories and size limit,
 * then its path and first bytes are checked before the path is handed back.
 */
#include "plugins/notification/notification_image.hpp"

#include "platform/core/utf8.hpp"
#include "platform/fs/page_file.hpp"
#include "plugins/notification/notification_request.hpp"

#include <array>
#include <cstring>
#include <unistd.h>

namespace zs::plugins::notification {

namespace {

// Compares leading bytes only, each signature after a length check: with 5 bytes read, a JPEG can
// match but a PNG, which needs 8, cannot.
bool is_image(const unsigned char* head, std::size_t size) {
    static constexpr unsigned char png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    static constexpr unsigned char jpeg[] = {0xff, 0xd8, 0xff};
    if (size >= sizeof png && std::memcmp(head, png, sizeof png) == 0)
        return true;
    if (size >= sizeof jpeg && std::memcmp(head, jpeg, sizeof jpeg) == 0)
        return true;
    return size >= 6 && (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0);
}

} // namespace

Result<std::string> checked_image_path(const std::string& path,
                                       std::span<const std::filesystem::path> allowed_dirs) {
    auto file = fs::open_page_file(path, allowed_dirs, max_image_bytes, "icon");
    if (!file)
        return fail(file.error());
    const std::string refused = "the icon " + path + " ";
    // The server gets the path as a D-Bus string, which is UTF-8.
    if (!utf8::is_valid(file->path))
        return fail_message(refused + "is not a UTF-8 path");
    // Eight bytes hold the longest signature, that of PNG.
    std::array<unsigned char, 8> head{};
    const ssize_t got = ::pread(file->fd.get(), head.data(), head.size(), 0);
    // An empty file or a failed read is refused here, before the count becomes unsigned.
    if (got <= 0 || !is_image(head.data(), static_cast<std::size_t>(got)))
        return fail_message(refused + "is not a PNG, JPEG or GIF image");
    return std::move(file->path);
}

} // namespace zs::plugins::notification
