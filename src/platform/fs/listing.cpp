/*
 * Lists a directory through callbacks, with next_entry as the filtered readdir beneath the loop. A
 * path that stat cannot reach counts as an empty success, while a failed open or fdopendir is an
 * error.
 */
#include "platform/fs/listing.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace zs::fs {

Result<void> for_each_entry_if_present(const std::filesystem::path& path,
                                       const std::function<void(int dir_fd, const dirent& entry)>& visit,
                                       LinkAtPath link) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return {};
    const int no_follow = link == LinkAtPath::Nothing ? O_NOFOLLOW : 0;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | no_follow));
    if (!fd) {
        // Saved at once because lstat may overwrite errno.
        const int error = errno;
        // O_NOFOLLOW with O_DIRECTORY refuses a link as ENOTDIR, like a regular file: tell them apart.
        if (no_follow && (error == ENOTDIR || error == ELOOP) && ::lstat(path.c_str(), &info) == 0 &&
            S_ISLNK(info.st_mode))
            return {};
        return fail_errno(error);
    }
    UniqueDir listing(::fdopendir(fd.get()));
    if (!listing)
        return fail_errno(errno);
    // The stream owns the descriptor only once fdopendir has succeeded; until then UniqueFd closes
    // it on failure.
    fd.release();
    int error = 0;
    while (dirent* entry = next_entry(listing.get(), error))
        visit(listing.fd(), *entry);
    return {};
}

dirent* next_entry(DIR* dir, int& error) {
    for (;;) {
        // readdir returns null both at the end and on failure, and only a failure sets errno.
        errno = 0;
        dirent* entry = ::readdir(dir);
        if (!entry) {
            error = errno;
            return nullptr;
        }
        const char* name = entry->d_name;
        // Names such as ".config" or "..a" still pass.
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        error = 0;
        return entry;
    }
}

} // namespace zs::fs
