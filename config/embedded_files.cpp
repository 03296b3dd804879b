/*
 * Gathers the blobs named by the generated tables into one list sorted by name, built on first
 * use, and finds a file in it by binary search. The spans handed out point at the blobs
 * themselves, so no bytes are copied.
 */
#include "config/embedded_files.hpp"

#include <algorithm>
#include <array>

namespace app::config::detail {

// What the assembler file lays down beside each file's bytes: their address and length.
struct Blob {
    const std::uint8_t* data;
    std::uint64_t size;
};

} // namespace app::config::detail

using app::config::detail::Blob;

extern "C" {
#include "embedded_index.inc"
}

namespace app::config {

namespace {

struct Entry {
    std::string_view name;
    const Blob& blob;
};

const Entry entries[] = {
#include "embedded_table.inc"
};

std::array<EmbeddedFile, std::size(entries)> make_files() {
    std::array<EmbeddedFile, std::size(entries)> files{};
    for (std::size_t i = 0; i < std::size(entries); ++i)
        files[i] = {entries[i].name, {entries[i].blob.data, static_cast<std::size_t>(entries[i].blob.size)}};
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return files;
}

} // namespace

std::span<const EmbeddedFile> embedded_files() {
    // Built once, even when several threads make the first call together.
    static const auto files = make_files();
    return files;
}

std::optional<std::span<const std::uint8_t>> embedded_file(std::string_view name) {
    auto files = embedded_files();
    auto it = std::lower_bound(files.begin(), files.end(), name,
                               [](const EmbeddedFile& f, std::string_view n) { return f.name < n; });
    // lower_bound() gives the first name not below the one asked for: "b" among "a" and "c" lands
    // on "c", hence the comparison.
    if (it == files.end() || it->name != name)
        return std::nullopt;
    return it->bytes;
}

} // namespace app::config
