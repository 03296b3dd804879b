/*
 * Turns a path named by a page into an open descriptor, or into a refusal that says why. Both
 * public functions go through open_page_entry, which checks the text, resolves links, compares the
 * result with the permitted directories, and only then opens it and inspects what was opened. The
 * order matters: containment is judged on the resolved path, and that same path is the one opened.
 */
#include "platform/fs/page_file.hpp"

#include "platform/core/utf8.hpp"

#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace zs::fs {

namespace {

enum class Kind { File, Directory };

std::string canonical(const std::string& path) {
    // realpath allocates its result with malloc, hence the free deleter. Any failure becomes an
    // empty string.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

// Demands a slash right after the directory's name: with dir "/data/app", "/data/app/x" passes but
// "/data/application" fails, since its character at index 9 is "l". An empty dir, from a failed
// canonical, matches nothing.
bool inside(const std::string& path, const std::string& dir) {
    return !dir.empty() && path.size() > dir.size() + 1 && path.compare(0, dir.size(), dir) == 0 &&
           path[dir.size()] == '/';
}

Result<PageEntry> open_page_entry(const std::string& path, std::span<const std::filesystem::path> dirs,
                                  Kind kind, std::uint64_t max_bytes, std::string_view noun) {
    // The path is only named in messages once known to be short, whole text.
    if (path.size() > max_page_path_bytes || !utf8::is_valid(path) || path.find('\0') != std::string::npos)
        return fail_message("the path is not a UTF-8 path of at most 4096 bytes");
    const std::string refused = "the " + std::string(noun) + " " + path + " ";
    if (!path.starts_with('/'))
        return fail_message(refused + "is not an absolute path");
    std::string real = canonical(path);
    if (real.empty())
        return fail_message(refused + "does not exist");
    bool allowed = false;
    // The directories are resolved too, since one reached through a link would otherwise never
    // match the resolved path.
    for (const auto& dir : dirs)
        allowed = allowed || inside(real, canonical(dir.string()));
    if (!allowed)
        return fail_message(refused + "is not in the application's data or cache directory");
    // O_NOFOLLOW: a link swapped in after realpath is refused. O_NONBLOCK: opening a FIFO must not wait for
    // a writer. What was opened is judged, not the name.
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    UniqueFd fd(::open(real.c_str(), kind == Kind::Directory ? flags | O_DIRECTORY : flags));
    struct stat status {};
    // A failed open or fstat is reported below as the wrong kind, without its OS error.
    const bool opened = fd && ::fstat(fd.get(), &status) == 0;
    if (kind == Kind::Directory) {
        if (!opened || !S_ISDIR(status.st_mode))
            return fail_message(refused + "is not a directory");
    } else {
        if (!opened || !S_ISREG(status.st_mode))
            return fail_message(refused + "is not a regular file");
        if (static_cast<std::uint64_t>(status.st_size) > max_bytes)
            return fail_message(refused + "is larger than " + std::to_string(max_bytes) + " bytes");
    }
    return PageEntry{
        .fd = std::move(fd), .path = std::move(real), .size = static_cast<std::uint64_t>(status.st_size)};
}

} // namespace

Result<PageEntry> open_page_file(const std::string& path, std::span<const std::filesystem::path> dirs,
                                 std::uint64_t max_bytes, std::string_view noun) {
    return open_page_entry(path, dirs, Kind::File, max_bytes, noun);
}

Result<PageEntry> open_page_directory(const std::string& path, std::span<const std::filesystem::path> dirs,
                                      std::string_view noun) {
    // The limit of 0 has no effect, because only the file branch compares sizes.
    return open_page_entry(path, dirs, Kind::Directory, 0, noun);
}

} // namespace zs::fs
