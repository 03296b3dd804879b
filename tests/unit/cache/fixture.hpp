#pragma once
// Directory fixtures for the cache tests.

#include "support/fake_runtime.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <sys/resource.h>

namespace cache_test {

namespace fs = std::filesystem;

// A fresh directory in `parent`, open to other accounts (0755), removed with everything below it at the
// end (by `rm -rf`, which copes with trees deeper than a path can name).
class TempDir {
public:
    explicit TempDir(const fs::path& parent = "/tmp");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return m_path; }
    fs::path operator/(const fs::path& leaf) const { return m_path / leaf; }

private:
    fs::path m_path;
};

// Creates the file (and its missing parent directories) holding `size` bytes; sparse beyond 1 MiB.
void write_file(const fs::path& path, std::uint64_t size);

// Every entry below `root`, as relative paths, links not followed; a directory ends in "/".
std::set<std::string> tree(const fs::path& root);

// Creates a chain of `depth` directories named "d" below `root`, each holding a file "f" of `file_size`
// bytes; relative to handles, as the chain is longer than a path may be.
void make_chain(const fs::path& root, std::size_t depth, std::uint64_t file_size);

// The sum that `find -H DIR -mindepth 1 ! -type d -printf '%s\n'` gives.
std::uint64_t find_size(const fs::path& dir);

// A runtime whose home is `home`, with no XDG variables: data in home/.local/share/<id>, cache in
// home/.cache/<id>.
std::shared_ptr<zs::testing::FakeRuntime> runtime_with_home(const fs::path& home);
fs::path data_dir(const fs::path& home);
fs::path cache_dir(const fs::path& home);

// Sets the soft limit on open descriptors for the scope, and restores the old one after.
class OpenFileLimit {
public:
    explicit OpenFileLimit(rlim_t soft);
    ~OpenFileLimit();

private:
    struct rlimit m_saved {};
};

} // namespace cache_test
