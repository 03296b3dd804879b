/*
 * Makes the updater's test data in memory and on disk. install_tree lists the entries of a
 * version, tar lays them out in 512-byte blocks and gzip packs the result; release_archive chains
 * the three, and SigningKey::sign then signs those bytes. A key comes from SigningKey::generate,
 * which also starts libsodium. version_script supplies the program both for the archive and for
 * make_install, so a test can tell by running it which version is in place. snapshot reads a tree
 * back into a map that can be compared before and after.
 */
#include "updater_fixtures.hpp"

#include "support/temp_dir.hpp"

#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace zs::testing::updater {

namespace fs = std::filesystem;

std::string base64(std::string_view bytes) {
    // The encoded length counts a closing NUL: 3 bytes give 5, four characters and the NUL. The
    // last resize cuts it off, or it would end up inside the key and signature texts.
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}

namespace {

std::string as_text(const std::uint8_t* bytes, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(bytes), size);
}

} // namespace

SigningKey SigningKey::generate() {
    // sodium_init answers 1 when the library is already started, so only a negative result is a
    // failure and a test may make several keys.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot start");
    SigningKey key;
    crypto_sign_keypair(key.public_key.data(), key.secret_key.data());
    randombytes_buf(key.id.data(), key.id.size());
    return key;
}

std::string SigningKey::public_text() const {
    // The encoded line is the two letters "Ed", the key id and the 32 raw key bytes, with nothing
    // between them.
    const std::string line =
        "Ed" + as_text(id.data(), id.size()) + as_text(public_key.data(), public_key.size());
    return "untrusted comment: minisign public key " + zs::plugins::updater::key_id_text(id) + "\n" +
           base64(line) + "\n";
}

std::string SigningKey::public_base64() const {
    return base64(public_text());
}

// Writes four lines: a free comment, the signature over the message, the trusted comment, and a
// second signature that covers the first one and the trusted comment.
std::string SigningKey::sign(std::string_view message, Form form, std::string_view trusted_comment) const {
    std::array<std::uint8_t, 64> hash{};
    std::string_view signed_bytes = message;
    // The prehashed form signs the 64-byte BLAKE2b hash of the message, the legacy form the
    // message itself.
    if (form == Form::Prehashed) {
        crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(message.data()),
                           message.size(), nullptr, 0);
        signed_bytes = std::string_view(reinterpret_cast<const char*>(hash.data()), hash.size());
    }
    std::array<std::uint8_t, 64> signature{};
    crypto_sign_detached(signature.data(), nullptr,
                         reinterpret_cast<const unsigned char*>(signed_bytes.data()), signed_bytes.size(),
                         secret_key.data());
    // The case of the second letter tells the verifier which form it has, so it must follow the
    // choice made above.
    const std::string algorithm = form == Form::Prehashed ? "ED" : "Ed";
    const std::string line =
        algorithm + as_text(id.data(), id.size()) + as_text(signature.data(), signature.size());
    // The raw signature bytes come first, then the comment without its "trusted comment: " prefix.
    // Changing the comment later breaks this second signature and leaves the first one good.
    const std::string global_input =
        as_text(signature.data(), signature.size()) + std::string(trusted_comment);
    std::array<std::uint8_t, 64> global{};
    crypto_sign_detached(global.data(), nullptr, reinterpret_cast<const unsigned char*>(global_input.data()),
                         global_input.size(), secret_key.data());
    return "untrusted comment: signature from minisign secret key\n" + base64(line) +
           "\ntrusted comment: " + std::string(trusted_comment) + "\n" +
           base64(as_text(global.data(), global.size())) + "\n";
}

namespace {

// Copies at most `size` bytes, so a longer value is cut. After a shorter one the block keeps what
// it held, which in a new block is the closing NUL. The caller keeps offset and size within the
// block.
void put(std::string& block, std::size_t offset, std::size_t size, std::string_view value) {
    std::memcpy(block.data() + offset, value.data(), std::min(size, value.size()));
}

std::string header(const TarEntry& entry, std::uint64_t size) {
    std::string block(512, '\0');
    put(block, 0, 100, entry.name);
    put(block, 100, 8, fmt::format("{:07o}", entry.mode));
    put(block, 108, 8, "0000000");
    put(block, 116, 8, "0000000");
    // Numbers are octal text: 1000 bytes become "00000001750", and the twelfth byte stays NUL.
    put(block, 124, 12, fmt::format("{:011o}", size));
    put(block, 136, 12, "15000000000");
    // The checksum is summed with its own field full of spaces, so the spaces go in before the
    // loop and the real value after it.
    put(block, 148, 8, "        ");
    block[156] = entry.type;
    put(block, 157, 100, entry.link);
    put(block, 257, 6, std::string_view("ustar\0", 6));
    put(block, 263, 2, "00");
    unsigned sum = 0;
    for (char c : block)
        sum += static_cast<unsigned char>(c);
    // Six octal digits, a NUL and a space fill the eight bytes. The explicit length keeps the NUL,
    // which a plain literal would end at.
    put(block, 148, 8, fmt::format("{:06o}", sum) + std::string("\0 ", 2));
    return block;
}

std::string padded(std::string data) {
    // Rounds up to whole blocks: 0 stays 0, 1 and 512 become 512, 513 becomes 1024.
    data.resize((data.size() + 511) / 512 * 512, '\0');
    return data;
}

} // namespace

std::string tar(const std::vector<TarEntry>& entries, bool end) {
    std::string out;
    for (const TarEntry& entry : entries) {
        out += header(entry, entry.data.size());
        out += padded(entry.data);
    }
    if (end)
        out += std::string(1024, '\0');
    return out;
}

std::string gzip(std::string_view data) {
    z_stream stream{};
    // Adding 16 to the window bits asks zlib for a gzip header and trailer instead of its own.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // With room for the worst case, a single deflate call can finish the stream; any status but
    // Z_STREAM_END is a failure, thrown after the stream has been freed.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END)
        throw std::runtime_error("deflate");
    return out;
}

std::string version_script(std::string_view version) {
    // Any other argument breaks the && chain and falls through to exit 3.
    return fmt::format("#!/bin/sh\n[ \"$1\" = --version ] && echo 'Zelk Solen {}' && exit 0\nexit 3\n",
                       version);
}

std::vector<TarEntry> install_tree(std::string_view version) {
    return {
        {.name = "bin/", .type = '5', .mode = 0755},
        {.name = "bin/zelk-solen", .data = version_script(version), .mode = 0755},
        {.name = "lib/zelk-solen/", .type = '5', .mode = 0755},
        {.name = "lib/zelk-solen/libzs-web-extension.so.1", .data = "not really a library"},
        {.name = "lib/zelk-solen/libzs-web-extension.so",
         .type = '2',
         .link = "libzs-web-extension.so.1",
         .mode = 0777},
        {.name = "share/zelk-solen/version.txt", .data = std::string(version) + "\n"},
    };
}

std::string release_archive(std::string_view version) {
    return gzip(tar(install_tree(version)));
}

std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> entries;
    std::error_code error;
    // symlink_status looks at the root itself, so a missing root gives an empty map rather than an
    // exception.
    if (!fs::exists(fs::symlink_status(root, error)))
        return entries;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::none);
         it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& path = it->path();
        const auto status = fs::symlink_status(path);
        const auto mode = static_cast<unsigned>(status.permissions());
        // The mode is part of the text, so a changed permission shows up as a difference too.
        std::string description = fmt::format("{:o} ", mode);
        if (fs::is_symlink(status)) {
            description += "link -> " + fs::read_symlink(path).string();
        } else if (fs::is_directory(status)) {
            description += "directory";
        } else {
            description += "file " + read_text(path);
        }
        entries[path.lexically_relative(root).string()] = description;
    }
    return entries;
}

fs::path make_install(const fs::path& data_home, std::string_view version) {
    const fs::path root = data_home / "zelk-solen";
    const fs::path tree = root / "versions" / std::string(version);
    fs::create_directories(tree / "bin");
    write_text(tree / "bin" / "zelk-solen", version_script(version));
    fs::permissions(tree / "bin" / "zelk-solen", fs::perms(0755));
    // The target is relative to the link's own directory. The call throws if `current` exists, so
    // one data home takes one install.
    fs::create_directory_symlink("versions/" + std::string(version), root / "current");
    return tree / "bin" / "zelk-solen";
}

// The name is free again once the file is unlinked, while the descriptor still reads the content.
// The caller closes it; a failed open answers -1.
int open_bytes(const fs::path& directory, std::string_view content) {
    const fs::path path = directory / fmt::format("bytes-{}", ::getpid());
    write_text(path, std::string(content));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ::unlink(path.c_str());
    return fd;
}

} // namespace zs::testing::updater
