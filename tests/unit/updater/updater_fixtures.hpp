#pragma once
// What the updater's tests make for themselves: signing keys and minisign-format signatures (libsodium),
// tar archives written entry by entry (so a test can write what no archiver would), gzip, release archives
// of a small install tree, and snapshots of a directory tree to show that a refusal changed nothing.

#include "plugins/updater/minisign.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zs::testing::updater {

std::string base64(std::string_view bytes);

struct SigningKey {
    zs::plugins::updater::KeyId id{};
    std::array<std::uint8_t, 32> public_key{};
    std::array<std::uint8_t, 64> secret_key{};

    static SigningKey generate();
    // The key file's text, and that text base64-encoded as the manifest carries it.
    std::string public_text() const;
    std::string public_base64() const;

    enum class Form { Prehashed, Legacy };
    // A signature file's text over `message`.
    std::string sign(std::string_view message, Form form = Form::Prehashed,
                     std::string_view trusted_comment = "timestamp:1767225600\tfile:update.tar.gz") const;
};

// One tar header and its data, written as given: the name may be absolute or hold "..".
struct TarEntry {
    std::string name;
    char type = '0';
    std::string data = {};
    std::string link = {};
    unsigned mode = 0644;
};

// A ustar archive of `entries`, with the two zero blocks that end it unless `end` is false.
std::string tar(const std::vector<TarEntry>& entries, bool end = true);
std::string gzip(std::string_view data);

// The program of a test install tree: a script that answers --version with "Zelk Solen <version>".
std::string version_script(std::string_view version);
// The entries of a small install tree of `version`: bin/zelk-solen, a library with a link to it, data.
std::vector<TarEntry> install_tree(std::string_view version);
// That tree as a release archive (.tar.gz).
std::string release_archive(std::string_view version);

// Every entry below `root` (links not followed) with its type, mode and content or target, by path.
std::map<std::string, std::string> snapshot(const std::filesystem::path& root);

// Creates the per-user install <data_home>/zelk-solen with version `version` in place and `current`
// naming it; answers the path of its program.
std::filesystem::path make_install(const std::filesystem::path& data_home, std::string_view version);

// A file holding `content`, open for reading, unlinked.
int open_bytes(const std::filesystem::path& directory, std::string_view content);

} // namespace zs::testing::updater
