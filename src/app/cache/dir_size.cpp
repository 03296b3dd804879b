#include "app/cache/dir_size.hpp"

#include <fcntl.h>
#include <sys/stat.h>

namespace app::cache {

namespace {

class SizeVisitor final : public zs::fs::TreeVisitor {
public:
    std::uint64_t total = 0;

    zs::fs::WalkStep entry(int dir_fd, const char* name, unsigned char type) override {
        // A directory counts only what lies below it: opening it is the one call it costs.
        if (type == DT_DIR)
            return zs::fs::WalkStep::Descend;
        struct stat info {};
        if (::fstatat(dir_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            return zs::fs::WalkStep::Continue;
        if (S_ISDIR(info.st_mode))
            return zs::fs::WalkStep::Descend;
        total += static_cast<std::uint64_t>(info.st_size); // wraps, as it should
        return zs::fs::WalkStep::Continue;
    }
    zs::fs::WalkStep open_failed(int, const char*, int) override { return zs::fs::WalkStep::Continue; }
    zs::fs::WalkStep listing_failed(int) override { return zs::fs::WalkStep::Continue; }
    zs::fs::WalkStep left(int, const char*) override { return zs::fs::WalkStep::Continue; }
};

} // namespace

std::uint64_t dir_size(const std::filesystem::path& path, std::size_t max_open) {
    // One open stands for both the existence test and the listing: whichever fails, the answer is 0.
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    zs::UniqueFd root(::open(path.c_str(), flags));
    if (!root)
        return 0;
    SizeVisitor visitor;
    zs::fs::walk_tree(zs::fs::WalkRoot{AT_FDCWD, path.string(), flags}, std::move(root), visitor, max_open);
    return visitor.total;
}

} // namespace app::cache
