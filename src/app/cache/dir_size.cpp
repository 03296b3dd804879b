#include "app/cache/dir_size.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>

namespace app::cache {

namespace {

constexpr int root_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// As the walk opens a subdirectory: a link swapped in for it is refused, never followed.
constexpr int subdirectory_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

class SharedWalk;

class SizeVisitor final : public zs::fs::TreeVisitor {
public:
    explicit SizeVisitor(SharedWalk* shared = nullptr, std::size_t root = 0)
        : m_shared(shared), m_root(root) {}

    std::uint64_t total = 0;

    zs::fs::WalkStep entry(int dir_fd, const char* name, unsigned char type) override {
        // A directory counts only what lies below it: opening it is the one call it costs.
        if (type == DT_DIR)
            return subdirectory(dir_fd, name);
        struct stat info {};
        if (::fstatat(dir_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            return zs::fs::WalkStep::Continue;
        if (S_ISDIR(info.st_mode))
            return subdirectory(dir_fd, name);
        total += static_cast<std::uint64_t>(info.st_size); // wraps, as it should
        return zs::fs::WalkStep::Continue;
    }
    zs::fs::WalkStep open_failed(int, const char*, int) override { return zs::fs::WalkStep::Continue; }
    zs::fs::WalkStep listing_failed(int) override { return zs::fs::WalkStep::Continue; }
    zs::fs::WalkStep left(int, const char*) override { return zs::fs::WalkStep::Continue; }

private:
    zs::fs::WalkStep subdirectory(int dir_fd, const char* name);

    SharedWalk* m_shared;
    std::size_t m_root;
};

std::uint64_t walk(zs::fs::WalkRoot root, zs::UniqueFd dir, SizeVisitor& visitor, std::size_t max_open) {
    zs::fs::walk_tree(root, std::move(dir), visitor, max_open);
    return visitor.total;
}

// The directories waiting to be measured, and the totals so far. Whoever works takes a directory, walks
// it, and hands subdirectories back while the queue runs short, so idle workers find something to take.
class SharedWalk {
public:
    SharedWalk(std::size_t roots, std::size_t max_open) : m_totals(roots, 0), m_max_open(max_open) {}

    bool wants_more() const { return m_queued.load(std::memory_order_relaxed) < max_queued; }

    void offer(zs::UniqueFd dir, std::size_t root) {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back({std::move(dir), root});
            m_queued.store(m_queue.size(), std::memory_order_relaxed);
        }
        m_changed.notify_one();
    }

    // Measures queued directories until the queue is empty and nobody is walking any more.
    void work() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [&] { return !m_queue.empty() || m_walking == 0; });
            if (m_queue.empty())
                return;
            Item item = std::move(m_queue.front());
            m_queue.pop_front();
            m_queued.store(m_queue.size(), std::memory_order_relaxed);
            ++m_walking;
            lock.unlock();
            const std::size_t root = item.root;
            const std::uint64_t total = measure(std::move(item));
            lock.lock();
            m_totals[root] += total; // wraps, as a single walk's total does
            if (--m_walking == 0 && m_queue.empty())
                m_changed.notify_all();
        }
    }

    std::vector<std::uint64_t> totals() {
        std::lock_guard lock(m_mutex);
        return m_totals;
    }

private:
    struct Item {
        zs::UniqueFd dir;
        std::size_t root;
    };

    // Enough to keep every worker busy without holding many descriptors.
    static constexpr std::size_t max_queued = 16;

    std::uint64_t measure(Item item) {
        // The walk reopens its top directory if it had to set it aside: from a handle of its own.
        zs::UniqueFd base(::fcntl(item.dir.get(), F_DUPFD_CLOEXEC, 0));
        SizeVisitor visitor(this, item.root);
        return walk(zs::fs::WalkRoot{base ? base.get() : -1, ".", root_flags}, std::move(item.dir), visitor,
                    m_max_open);
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Item> m_queue;
    std::atomic<std::size_t> m_queued{0};
    std::size_t m_walking = 0;
    std::vector<std::uint64_t> m_totals;
    std::size_t m_max_open;
};

zs::fs::WalkStep SizeVisitor::subdirectory(int dir_fd, const char* name) {
    if (!m_shared || !m_shared->wants_more())
        return zs::fs::WalkStep::Descend;
    zs::UniqueFd dir(::openat(dir_fd, name, subdirectory_flags));
    if (dir) {
        m_shared->offer(std::move(dir), m_root);
        return zs::fs::WalkStep::Continue;
    }
    // Out of descriptors, the walk itself knows how to go on; any other failure adds 0, as there.
    return errno == EMFILE || errno == ENFILE ? zs::fs::WalkStep::Descend : zs::fs::WalkStep::Continue;
}

} // namespace

std::uint64_t dir_size(const std::filesystem::path& path, std::size_t max_open) {
    // One open stands for both the existence test and the listing: whichever fails, the answer is 0.
    zs::UniqueFd root(::open(path.c_str(), root_flags));
    if (!root)
        return 0;
    SizeVisitor visitor;
    return walk(zs::fs::WalkRoot{AT_FDCWD, path.string(), root_flags}, std::move(root), visitor, max_open);
}

std::vector<std::uint64_t> dir_sizes(std::span<const std::filesystem::path> paths, const SpawnTask& spawn,
                                     std::size_t helpers, std::size_t max_open) {
    auto shared = std::make_shared<SharedWalk>(paths.size(), max_open);
    bool any = false;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        zs::UniqueFd root(::open(paths[i].c_str(), root_flags));
        if (root) {
            shared->offer(std::move(root), i);
            any = true;
        }
    }
    // A helper that starts after the walk is done finds nothing to take and ends.
    for (std::size_t i = 0; any && i < helpers; ++i)
        spawn([shared] { shared->work(); });
    shared->work();
    return shared->totals();
}

} // namespace app::cache
