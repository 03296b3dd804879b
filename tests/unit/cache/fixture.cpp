/*
 * Builds and inspects directory trees on the real file system for the cache tests, and lowers the
 * process's descriptor limit. A test typically makes a TempDir, fills it with write_file or
 * make_chain, and compares tree listings taken before and after the call under test. write_file,
 * make_chain and find_size throw when a step fails, so a broken setup is not mistaken for a
 * result.
 */
#include "fixture.hpp"

#include "platform/core/unique_fd.hpp"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace cache_test {

TempDir::TempDir(const fs::path& parent) {
    // mkdtemp overwrites the X's in this buffer with the name it chose, so the string must be
    // writable and is read back afterwards.
    std::string pattern = (parent / "zs-cache-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed in " + parent.string());
    m_path = pattern;
    // mkdtemp creates the directory with mode 0700, which would keep other accounts out of the
    // tree.
    fs::permissions(m_path, fs::perms(0755));
}

TempDir::~TempDir() {
    std::string command = "rm -rf '" + m_path.string() + "'";
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "could not remove %s\n", m_path.c_str());
}

void write_file(const fs::path& path, std::uint64_t size) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // Up to and including 1 MiB the bytes are really written; a file of 1,048,577 bytes is created
    // empty here and stretched by resize_file below.
    if (size <= (1u << 20))
        out << std::string(size, 'x');
    // Closing flushes the buffer, so the check below also catches a write that fails late.
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
    if (size > (1u << 20))
        fs::resize_file(path, size);
}

std::set<std::string> tree(const fs::path& root) {
    std::set<std::string> entries;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string relative = it->path().lexically_relative(root).string();
        // is_directory follows links, so the is_symlink test keeps a link to a directory from
        // being marked with "/".
        entries.insert(it->is_directory() && !it->is_symlink() ? relative + "/" : relative);
    }
    return entries;
}

void make_chain(const fs::path& root, std::size_t depth, std::uint64_t file_size) {
    zs::UniqueFd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string content(file_size, 'x');
    for (std::size_t level = 0; level < depth; ++level) {
        // An existing "d" makes this fail, so a root can take a second chain only once the first
        // is gone.
        if (::mkdirat(dir.get(), "d", 0755) != 0)
            throw std::runtime_error("mkdirat failed");
        zs::UniqueFd sub(::openat(dir.get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        zs::UniqueFd file(::openat(sub.get(), "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        if (!sub || !file || ::write(file.get(), content.data(), content.size()) != ssize_t(file_size))
            throw std::runtime_error("cannot build the chain");
        dir = std::move(sub);
    }
}

std::uint64_t find_size(const fs::path& dir) {
    std::string command = "find -H '" + dir.string() + "' -mindepth 1 ! -type d -printf '%s\\n'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot run find");
    std::uint64_t total = 0;
    unsigned long long size = 0;
    while (std::fscanf(pipe, "%llu", &size) == 1)
        total += size;
    // find exits with an error when it cannot read a directory, and a partial sum must not pass
    // for the total.
    if (::pclose(pipe) != 0)
        throw std::runtime_error("find failed");
    return total;
}

std::shared_ptr<zs::testing::FakeRuntime> runtime_with_home(const fs::path& home) {
    zs::PathEnvironment environment;
    environment.home = home.string();
    return zs::testing::FakeRuntime::create(std::move(environment));
}

fs::path data_dir(const fs::path& home) {
    return home / ".local/share/com.zelksolen.desktop";
}

fs::path cache_dir(const fs::path& home) {
    return home / ".cache/com.zelksolen.desktop";
}

OpenFileLimit::OpenFileLimit(rlim_t soft) {
    ::getrlimit(RLIMIT_NOFILE, &m_saved);
    struct rlimit lowered = m_saved;
    // The hard limit stays as it was, so the destructor can raise the soft one again without
    // privileges.
    lowered.rlim_cur = soft;
    if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0)
        throw std::runtime_error("cannot lower the descriptor limit");
}

OpenFileLimit::~OpenFileLimit() {
    ::setrlimit(RLIMIT_NOFILE, &m_saved);
}

} // namespace cache_test
