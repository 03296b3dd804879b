#include "platform/fs/remove_tree.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace zs::fs {

namespace {

// 0 when the entry is gone, by this call or another; the errno otherwise (EISDIR for a directory).
int unlink_entry(int dir_fd, const char* name, int flags) {
    if (::unlinkat(dir_fd, name, flags) == 0 || errno == ENOENT)
        return 0;
    return errno;
}

class RemoveVisitor final : public TreeVisitor {
public:
    int error = 0;

    WalkStep entry(int dir_fd, const char* name, unsigned char type) override {
        if (type == DT_DIR)
            return WalkStep::Descend;
        // Where the listing gives no type, the removal itself tells a directory apart.
        int failed = unlink_entry(dir_fd, name, 0);
        if (failed == EISDIR)
            return WalkStep::Descend;
        return outcome(failed);
    }
    WalkStep open_failed(int dir_fd, const char* name, int failed) override {
        if (failed == ENOENT)
            return WalkStep::Continue;
        // No directory any more: a link or a file took its place, and goes as itself.
        if (failed == ELOOP || failed == ENOTDIR)
            return outcome(unlink_entry(dir_fd, name, 0));
        return outcome(failed);
    }
    WalkStep listing_failed(int failed) override { return outcome(failed == ENOENT ? 0 : failed); }
    WalkStep left(int dir_fd, const char* name) override {
        return outcome(unlink_entry(dir_fd, name, AT_REMOVEDIR));
    }

private:
    WalkStep outcome(int failed) {
        if (failed == 0)
            return WalkStep::Continue;
        error = failed;
        return WalkStep::Stop;
    }
};

} // namespace

Result<void> remove_tree_at(int dir_fd, const char* name, std::size_t max_open) {
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd dir(::openat(dir_fd, name, flags));
    if (!dir) {
        int failed = errno;
        if (failed == ELOOP || failed == ENOTDIR)
            failed = unlink_entry(dir_fd, name, 0);
        else if (failed == ENOENT)
            failed = 0;
        if (failed != 0)
            return fail_errno(failed);
        return {};
    }
    RemoveVisitor visitor;
    if (!walk_tree(WalkRoot{dir_fd, name, flags}, std::move(dir), visitor, max_open))
        return fail_errno(visitor.error != 0 ? visitor.error : ESTALE);
    if (int failed = unlink_entry(dir_fd, name, AT_REMOVEDIR); failed != 0)
        return fail_errno(failed);
    return {};
}

} // namespace zs::fs
