#include "platform/fs/tree_walk.hpp"

#include "platform/fs/listing.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

namespace zs::fs {

namespace {

constexpr int subdirectory_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct Frame {
    UniqueDir listing;                // while the directory's own listing is being read
    UniqueFd handle;                  // after it was set aside and opened again
    std::vector<std::string> pending; // subdirectories read ahead when it was set aside
    std::string name;                 // its name in its parent; empty for the root
    dev_t dev = 0;                    // identity, recorded when it is set aside
    ino_t ino = 0;
    bool listed = false; // the listing has been read to its end

    int fd() const { return listing ? listing.fd() : handle.get(); }
    bool is_open() const { return listing || handle; }
};

bool same_directory(int fd, const Frame& frame) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && info.st_dev == frame.dev && info.st_ino == frame.ino;
}

class Walk {
public:
    Walk(const WalkRoot& root, TreeVisitor& visitor, std::size_t max_open)
        : m_root(root), m_visitor(visitor), m_max_open(std::max<std::size_t>(max_open, 2)) {}

    bool run(UniqueFd root_dir) {
        Frame root;
        if (int error = open_listing(std::move(root_dir), root); error != 0)
            return m_visitor.listing_failed(error) != WalkStep::Stop;
        m_frames.push_back(std::move(root));

        while (!m_frames.empty() && !m_stopped) {
            Frame& top = m_frames.back();
            if (!top.listed) {
                int error = 0;
                if (dirent* entry = next_entry(top.listing.get(), error)) {
                    WalkStep step = m_visitor.entry(top.fd(), entry->d_name, entry->d_type);
                    if (step == WalkStep::Descend)
                        descend(entry->d_name);
                    else if (step == WalkStep::Stop)
                        return false;
                    continue;
                }
                top.listed = true;
                if (error != 0 && m_visitor.listing_failed(error) == WalkStep::Stop)
                    return false;
            }
            if (!top.pending.empty()) {
                std::string name = std::move(top.pending.back());
                top.pending.pop_back();
                descend(name.c_str());
                continue;
            }
            if (!leave())
                return false;
        }
        return !m_stopped;
    }

private:
    std::size_t open_count() const { return m_frames.size() - m_first_open; }

    // 0, or the errno of the failure (the descriptor is closed then).
    static int open_listing(UniqueFd dir, Frame& frame) {
        DIR* listing = ::fdopendir(dir.get());
        if (!listing)
            return errno;
        dir.release();
        frame.listing.reset(listing);
        return 0;
    }

    // Opens the subdirectory `name` of the top frame and makes it the new top.
    void descend(const char* name) {
        if (open_count() >= m_max_open && !set_aside_shallowest())
            return;
        int parent = m_frames.back().fd();
        int fd = ::openat(parent, name, subdirectory_flags);
        // Descriptors may run out before the cap when the process holds many others.
        while (fd < 0 && (errno == EMFILE || errno == ENFILE) && open_count() > 1) {
            if (!set_aside_shallowest())
                return;
            fd = ::openat(parent, name, subdirectory_flags);
        }
        Frame child;
        int error = fd < 0 ? errno : open_listing(UniqueFd(fd), child);
        if (error != 0) {
            if (m_visitor.open_failed(parent, name, error) == WalkStep::Stop)
                m_stopped = true;
            return;
        }
        child.name = name;
        m_frames.push_back(std::move(child));
    }

    // Reads the rest of the shallowest open directory's listing and closes its handle. Never the top.
    bool set_aside_shallowest() {
        Frame& frame = m_frames[m_first_open];
        struct stat info {};
        if (::fstat(frame.fd(), &info) != 0) {
            m_stopped = true;
            return false;
        }
        frame.dev = info.st_dev;
        frame.ino = info.st_ino;
        int error = 0;
        while (!frame.listed) {
            dirent* entry = next_entry(frame.listing.get(), error);
            if (!entry) {
                frame.listed = true;
                if (error != 0 && m_visitor.listing_failed(error) == WalkStep::Stop)
                    m_stopped = true;
                break;
            }
            WalkStep step = m_visitor.entry(frame.fd(), entry->d_name, entry->d_type);
            if (step == WalkStep::Descend) {
                frame.pending.emplace_back(entry->d_name);
            } else if (step == WalkStep::Stop) {
                m_stopped = true;
                break;
            }
        }
        frame.listing.reset();
        frame.handle.reset();
        ++m_first_open;
        return !m_stopped;
    }

    // The top frame is done: close it and go back to its parent, opening that again if it was set aside.
    bool leave() {
        Frame child = std::move(m_frames.back());
        m_frames.pop_back();
        if (m_frames.empty())
            return true;
        Frame& parent = m_frames.back();
        if (!parent.is_open()) {
            if (!reopen(parent, child.fd()))
                return false;
            m_first_open = m_frames.size() - 1;
        }
        child.listing.reset();
        child.handle.reset();
        return m_visitor.left(parent.fd(), child.name.c_str()) != WalkStep::Stop;
    }

    bool reopen(Frame& parent, int child_fd) {
        UniqueFd up(::openat(child_fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (up && same_directory(up.get(), parent)) {
            parent.handle = std::move(up);
            return true;
        }
        // ".." may not be searchable, or the child was moved: go down from the root instead, checking that
        // every directory on the way is the one that was set aside.
        UniqueFd at(::openat(m_root.base_fd, m_root.path.c_str(), m_root.open_flags));
        for (std::size_t i = 0;; ++i) {
            if (!at || !same_directory(at.get(), m_frames[i]))
                return false;
            if (&m_frames[i] == &parent)
                break;
            at.reset(::openat(at.get(), m_frames[i + 1].name.c_str(), subdirectory_flags));
        }
        parent.handle = std::move(at);
        return true;
    }

    const WalkRoot& m_root;
    TreeVisitor& m_visitor;
    std::size_t m_max_open;
    std::vector<Frame> m_frames;
    std::size_t m_first_open = 0; // frames from here to the top are open, those below set aside
    bool m_stopped = false;
};

} // namespace

bool walk_tree(const WalkRoot& root, UniqueFd root_dir, TreeVisitor& visitor, std::size_t max_open) {
    return Walk(root, visitor, max_open).run(std::move(root_dir));
}

} // namespace zs::fs
