#include "platform/fs/listing.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace zs::fs {

Result<void> for_each_entry_if_present(const std::filesystem::path& path,
                                       const std::function<void(int dir_fd, const dirent& entry)>& visit) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return {};
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return fail_errno(errno);
    UniqueDir listing(::fdopendir(fd.get()));
    if (!listing)
        return fail_errno(errno);
    fd.release();
    int error = 0;
    while (dirent* entry = next_entry(listing.get(), error))
        visit(listing.fd(), *entry);
    return {};
}

dirent* next_entry(DIR* dir, int& error) {
    for (;;) {
        errno = 0;
        dirent* entry = ::readdir(dir);
        if (!entry) {
            error = errno;
            return nullptr;
        }
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        error = 0;
        return entry;
    }
}

} // namespace zs::fs
