#include "plugins/notification/notification_image.hpp"

#include "platform/core/unique_fd.hpp"
#include "platform/core/utf8.hpp"
#include "plugins/notification/notification_request.hpp"

#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace zs::plugins::notification {

namespace {

std::string canonical(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

bool inside(const std::string& path, const std::string& dir) {
    return !dir.empty() && path.size() > dir.size() + 1 && path.compare(0, dir.size(), dir) == 0 &&
           path[dir.size()] == '/';
}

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
    const std::string refused = "the icon " + path + " ";
    const std::string real = canonical(path);
    if (real.empty())
        return fail_message(refused + "does not exist");
    // The server gets the path as a D-Bus string, which is UTF-8.
    if (!utf8::is_valid(real))
        return fail_message(refused + "is not a UTF-8 path");
    bool allowed = false;
    for (const auto& dir : allowed_dirs)
        allowed = allowed || inside(real, canonical(dir.string()));
    if (!allowed)
        return fail_message(refused + "is not in the application's data or cache directory");
    // O_NONBLOCK: opening a FIFO must not wait for a writer; what was opened is judged, not the name.
    UniqueFd fd(::open(real.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat status {};
    if (!fd || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return fail_message(refused + "is not a regular file");
    if (static_cast<std::uintmax_t>(status.st_size) > max_image_bytes)
        return fail_message(refused + "is larger than " + std::to_string(max_image_bytes) + " bytes");
    std::array<unsigned char, 8> head{};
    const ssize_t got = ::pread(fd.get(), head.data(), head.size(), 0);
    if (got <= 0 || !is_image(head.data(), static_cast<std::size_t>(got)))
        return fail_message(refused + "is not a PNG, JPEG or GIF image");
    return real;
}

} // namespace zs::plugins::notification
