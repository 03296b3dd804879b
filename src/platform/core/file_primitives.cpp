/*
 * Builds directory trees and writes whole buffers to descriptors. Creation tries the full path
 * first and climbs to a parent only on ENOENT, then retries on the way back down.
 */
#include "platform/core/file_primitives.hpp"

#include <cerrno>
#include <sys/stat.h>

namespace zs {

namespace {

bool names_directory(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// mkdir that treats an existing directory (or a link to one) as success.
int make_directory(const std::filesystem::path& path) {
    if (::mkdir(path.c_str(), 0777) == 0)
        return 0;
    // Saved at once, because the stat in names_directory may overwrite errno.
    int error = errno;
    // mkdir also gives EEXIST when a regular file has the name; that stays an error.
    return error == EEXIST && names_directory(path) ? 0 : error;
}

} // namespace

Result<void> create_dir_all(const std::filesystem::path& path) {
    if (path.empty())
        return {};
    int error = make_directory(path);
    if (error != ENOENT)
        return error == 0 ? Result<void>{} : fail_errno(error);
    // A missing ancestor: create the parent first, then try again.
    auto parent = path.parent_path();
    // Ends the recursion: the parent of "a" is empty, and that of "/" is "/" itself.
    if (parent.empty() || parent == path)
        return fail_errno(ENOENT);
    if (auto created = create_dir_all(parent); !created)
        return created;
    error = make_directory(path);
    return error == 0 ? Result<void>{} : fail_errno(error);
}

Result<void> write_all(int fd, std::string_view content, WriteCall call) {
    while (!content.empty()) {
        ssize_t written = call(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return fail_errno(errno);
        }
        // Zero bytes would leave the content as long as before and the loop would spin.
        if (written == 0)
            return fail_message("failed to write whole buffer");
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

} // namespace zs
