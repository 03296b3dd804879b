#include "platform/services/image/image_file.hpp"

#include "platform/core/unique_fd.hpp"
#include "platform/core/utf8.hpp"
#include "platform/services/image/page_image.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace zs {

namespace {

std::string canonical(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

bool inside(const std::string& path, const std::string& dir) {
    return !dir.empty() && path.size() > dir.size() + 1 && path.compare(0, dir.size(), dir) == 0 &&
           path[dir.size()] == '/';
}

} // namespace

Result<std::vector<std::uint8_t>> read_page_image_file(const std::string& path,
                                                       std::span<const std::filesystem::path> allowed_dirs) {
    // The path is only named in messages once known to be short, whole text.
    if (path.size() > max_page_path_bytes || !utf8::is_valid(path) || path.find('\0') != std::string::npos)
        return fail_message("the path is not a UTF-8 path of at most 4096 bytes");
    const std::string refused = "the file " + path + " ";
    if (!path.starts_with('/'))
        return fail_message(refused + "is not an absolute path");
    const std::string real = canonical(path);
    if (real.empty())
        return fail_message(refused + "does not exist");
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
    if (static_cast<std::uint64_t>(status.st_size) > max_page_image_file_bytes)
        return fail_message(refused + "is larger than " + std::to_string(max_page_image_file_bytes) +
                            " bytes");
    // Read up to one byte past the bound, so a file that grew since fstat is still refused.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(status.st_size) + 1);
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t read =
            ::pread(fd.get(), bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            return fail_message(refused + "cannot be read: " + os_error_text(errno));
        if (read == 0)
            break;
        got += static_cast<std::size_t>(read);
        if (got > max_page_image_file_bytes)
            return fail_message(refused + "is larger than " + std::to_string(max_page_image_file_bytes) +
                                " bytes");
    }
    bytes.resize(got);
    return bytes;
}

} // namespace zs
