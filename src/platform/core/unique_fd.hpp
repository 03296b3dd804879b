/*
 * Ties an open file descriptor or directory stream to one owner object, which closes it on
 * destruction or when another is assigned. Moves pass ownership on and leave the source empty, so
 * a handle is closed once however far it travels.
 */
#pragma once
// Owning wrappers for file descriptors and directory streams.

#include <dirent.h>
#include <unistd.h>
#include <utility>

namespace zs {

// Holds -1 when it owns nothing. Copying is deleted because two owners would close the same number
// twice, and the second close could hit an unrelated file that had since been given it.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other)
            reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    explicit operator bool() const { return valid(); }
    // Hands the descriptor to the caller, who must now close it.
    int release() { return std::exchange(m_fd, -1); }
    // Drops the result of close; write_file_atomic needs that result, so it closes release()
    // itself.
    void reset(int fd = -1) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

// A directory stream; closing it also closes the descriptor it was opened from (fdopendir).
class UniqueDir {
public:
    UniqueDir() = default;
    explicit UniqueDir(DIR* dir) : m_dir(dir) {}
    UniqueDir(UniqueDir&& other) noexcept : m_dir(std::exchange(other.m_dir, nullptr)) {}
    UniqueDir& operator=(UniqueDir&& other) noexcept {
        if (this != &other)
            reset(std::exchange(other.m_dir, nullptr));
        return *this;
    }
    UniqueDir(const UniqueDir&) = delete;
    UniqueDir& operator=(const UniqueDir&) = delete;
    ~UniqueDir() { reset(); }

    DIR* get() const { return m_dir; }
    // The stream keeps owning this descriptor, so the caller must not close it.
    int fd() const { return m_dir ? ::dirfd(m_dir) : -1; }
    explicit operator bool() const { return m_dir != nullptr; }
    void reset(DIR* dir = nullptr) {
        if (m_dir)
            ::closedir(m_dir);
        m_dir = dir;
    }

private:
    DIR* m_dir = nullptr;
};

} // namespace zs
