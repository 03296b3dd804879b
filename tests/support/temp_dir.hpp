#pragma once
// A fresh directory under $TMPDIR (else /tmp), removed with everything in it when the test ends.

#include <filesystem>
#include <string>

namespace zs::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return m_path / relative; }

private:
    std::filesystem::path m_path;
};

// Test file helpers that fail the calling test instead of returning errors.
std::string read_text(const std::filesystem::path& path);
void write_text(const std::filesystem::path& path, const std::string& content);

} // namespace zs::testing
