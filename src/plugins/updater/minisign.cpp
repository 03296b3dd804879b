/*
 * Turns Minisign key and signature text into structs and checks bytes in memory or an open file
 * against them. Each parse splits its text into lines and decodes base64 fields of fixed size; the
 * parse_base64 forms first take off an outer base64 layer. verify and verify_file run the same
 * sequence: key id, file signature, comment signature, stopping at the first refusal. They differ
 * only in how they obtain the bytes that were signed, which depends on the algorithm the signature
 * names.
 */
#include "plugins/updater/minisign.hpp"

#include <algorithm>
#include <cerrno>
#include <fmt/format.h>
#include <memory>
#include <optional>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zs::plugins::updater {

namespace {

// The untrusted line is matched by its prefix and the rest of it is ignored. The trusted prefix
// includes its space, because what follows it must be exactly the comment that was signed.
constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// The function-local static runs its initialiser once even when threads race here, so every path
// that needs libsodium can simply call this first.
void ensure_sodium() {
    // Idempotent and thread-safe; it fails only where the system has no randomness source, which
    // verification does not use.
    static const int initialised = sodium_init();
    (void)initialised;
}

// The lines of `text`; a final line feed ends the last line rather than starting an empty one.
std::vector<std::string_view> lines_of(std::string_view text) {
    // The lines are views into `text`, which must outlive them. "a\r\nb\n" gives "a" and "b", and
    // empty text gives no lines, but "a\n\n" gives "a" and an empty line, so a stray blank line
    // changes the count that the parsers insist on.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Exactly `size` bytes from base64 text, or none.
template <std::size_t Size>
std::optional<std::array<std::uint8_t, Size>> decode_exact(std::string_view text) {
    ensure_sodium();
    // The three spare bytes let slightly overlong text decode and then fail the length comparison;
    // longer text overruns the capacity and makes the decoder itself fail.
    std::array<std::uint8_t, Size + 3> out{};
    std::size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, libsodium stops at the first character outside the alphabet and still
    // succeeds, so `end` has to be compared with the end of the text. No characters are ignored
    // and padding is required: 42 bytes must be 56 characters, 74 bytes 100 characters including
    // one "=".
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size() || length != Size)
        return std::nullopt;
    std::array<std::uint8_t, Size> exact{};
    std::copy_n(out.begin(), Size, exact.begin());
    return exact;
}

// The text that base64 `encoded` stands for, when it is at most `max_encoded` characters long.
std::optional<std::string> decode_text(std::string_view encoded, std::size_t max_encoded) {
    ensure_sodium();
    if (encoded.size() > max_encoded)
        return std::nullopt;
    // Base64 shrinks when decoded (8 characters give at most 6 bytes), so a buffer of the encoded
    // size is enough; the resize below cuts it to the real length.
    std::string text(encoded.size(), '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(text.data()), text.size(), encoded.data(),
                          encoded.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != encoded.data() + encoded.size())
        return std::nullopt;
    text.resize(length);
    return text;
}

// The signed message is the 64 signature bytes followed directly by the comment without its
// prefix, so a 20-byte comment makes 84 bytes. This ties the comment to one file signature: a
// comment taken from another signature does not verify.
Result<void> check_comment_signature(const PublicKey& key, const Signature& signature) {
    std::vector<std::uint8_t> signed_part(signature.signature.begin(), signature.signature.end());
    signed_part.insert(signed_part.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.comment_signature.data(), signed_part.data(),
                                    signed_part.size(), key.key.data()) != 0)
        return fail_message("the update's signature is refused: its trusted comment does not verify");
    return {};
}

// The id is only a label read from the signature text, so a match proves nothing about who signed.
// Comparing it first lets the refusal name both keys instead of reporting a mismatched file.
Result<void> check_key_id(const PublicKey& key, const Signature& signature) {
    if (signature.key_id != key.id)
        return fail_message(fmt::format("the update is signed by another key (key id {}, expected {})",
                                        key_id_text(signature.key_id), key_id_text(key.id)));
    return {};
}

// `signed_bytes` is the 64-byte hash for the pre-hashed form and the whole content for the other;
// the caller must choose by the signature's algorithm. Both use plain Ed25519 over those bytes.
Result<void> check_file_signature(std::span<const std::uint8_t> signed_bytes, const PublicKey& key,
                                  const Signature& signature) {
    if (crypto_sign_verify_detached(signature.signature.data(), signed_bytes.data(), signed_bytes.size(),
                                    key.key.data()) != 0)
        return fail_message("the update's signature does not match the downloaded file");
    return {};
}

// A read-only mapping of a whole file, for the legacy form, which signs the file itself.
class Mapping {
public:
    // The destructor unmaps, so a copy would unmap the same range twice. Deleting the copies also
    // leaves no implicit move, which is why `of` hands out a unique_ptr.
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    ~Mapping() {
        if (m_data)
            ::munmap(m_data, m_size);
    }
    static Result<std::unique_ptr<Mapping>> of(int fd, std::size_t size) {
        auto mapping = std::unique_ptr<Mapping>(new Mapping);
        // mmap refuses a length of zero, so an empty file is represented by a null pointer and an
        // empty span.
        if (size == 0)
            return mapping;
        void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        // mmap signals failure with MAP_FAILED, not null. m_data is still null here, so the
        // destructor does not try to unmap anything.
        if (data == MAP_FAILED)
            return fail_errno(errno);
        mapping->m_data = data;
        mapping->m_size = size;
        return mapping;
    }
    // The span is valid only while this Mapping lives.
    std::span<const std::uint8_t> bytes() const { return {static_cast<const std::uint8_t*>(m_data), m_size}; }

private:
    Mapping() = default;
    void* m_data = nullptr;
    std::size_t m_size = 0;
};

// Hashes in 64 KiB pieces, so memory use does not grow with the file. pread takes its own offset,
// leaving the descriptor's position unread and unmoved. A file of 150,000 bytes is read as 65,536,
// 65,536 and 18,928 bytes, then 0 ends the loop.
Result<std::array<std::uint8_t, 64>> blake2b_of_file(int fd) {
    crypto_generichash_state state;
    // No key and 64 output bytes, the same as the one-shot hash in verify. The output length is an
    // input to BLAKE2b, so a different length here would give an unrelated hash, not a shorter
    // one.
    crypto_generichash_init(&state, nullptr, 0, 64);
    std::vector<std::uint8_t> buffer(std::size_t{1} << 16);
    for (off_t offset = 0;;) {
        const ssize_t count = ::pread(fd, buffer.data(), buffer.size(), offset);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return fail_errno(errno);
        if (count == 0)
            break;
        crypto_generichash_update(&state, buffer.data(), static_cast<unsigned long long>(count));
        offset += count;
    }
    std::array<std::uint8_t, 64> hash{};
    crypto_generichash_final(&state, hash.data(), hash.size());
    return hash;
}

} // namespace

std::string key_id_text(const KeyId& id) {
    // Stored little-endian; shown as the number, as minisign shows it (no leading zeros).
    std::uint64_t number = 0;
    // Walks from the last byte, the most significant, to the first: 01 02 followed by six zero
    // bytes becomes 0x201 and prints as "201".
    for (auto byte = id.rbegin(); byte != id.rend(); ++byte)
        number = (number << 8) | *byte;
    return fmt::format("{:X}", number);
}

Result<PublicKey> PublicKey::parse(std::string_view text) {
    const auto malformed = [](std::string_view why) {
        return fail_message(fmt::format("the update verification key is malformed: {}", why));
    };
    const auto lines = lines_of(text);
    if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix))
        return malformed("expected an untrusted comment line and a key line");
    // 42 bytes are 2 of algorithm, 8 of key id and 32 of key, hence the offsets 2 and 10 below.
    const auto decoded = decode_exact<42>(lines[1]);
    if (!decoded)
        return malformed("the key line is not 42 bytes of base64");
    if ((*decoded)[0] != 'E' || (*decoded)[1] != 'd')
        return malformed("not an Ed25519 key");
    PublicKey key;
    std::copy_n(decoded->begin() + 2, key.id.size(), key.id.begin());
    std::copy_n(decoded->begin() + 10, key.key.size(), key.key.begin());
    return key;
}

Result<PublicKey> PublicKey::parse_base64(std::string_view encoded) {
    // The key text is two short lines; anything much longer is not a key.
    auto text = decode_text(encoded, 1024);
    if (!text)
        return fail_message("the update verification key is malformed: not base64 of a key text");
    return parse(*text);
}

Result<Signature> Signature::parse(std::string_view text) {
    const auto malformed = [](std::string_view why) {
        return fail_message(fmt::format("the update's signature is malformed: {}", why));
    };
    // Checked before splitting, so the work and the copied comment stay bounded.
    if (text.size() > max_signature_text)
        return malformed(fmt::format("longer than {} bytes", max_signature_text));
    const auto lines = lines_of(text);
    if (lines.size() != 4)
        return malformed("expected four lines");
    if (!lines[0].starts_with(kUntrustedPrefix))
        return malformed("the first line is no untrusted comment");
    const auto decoded = decode_exact<74>(lines[1]);
    if (!decoded)
        return malformed("the signature line is not 74 bytes of base64");
    Signature signature;
    // Only the case of the second letter separates the two forms, and it decides whether the
    // content or its hash is checked.
    if ((*decoded)[0] == 'E' && (*decoded)[1] == 'd')
        signature.algorithm = Algorithm::Ed;
    else if ((*decoded)[0] == 'E' && (*decoded)[1] == 'D')
        signature.algorithm = Algorithm::Prehashed;
    else
        return malformed("unknown signature algorithm");
    std::copy_n(decoded->begin() + 2, signature.key_id.size(), signature.key_id.begin());
    std::copy_n(decoded->begin() + 10, signature.signature.size(), signature.signature.begin());
    if (!lines[2].starts_with(kTrustedPrefix))
        return malformed("the third line is no trusted comment");
    // Copied because the lines are views into the caller's text. It must stay byte for byte as
    // read, since its signature covers it.
    signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
    const auto comment_signature = decode_exact<64>(lines[3]);
    if (!comment_signature)
        return malformed("the trusted comment's signature is not 64 bytes of base64");
    signature.comment_signature = *comment_signature;
    return signature;
}

Result<Signature> Signature::parse_base64(std::string_view encoded) {
    // Rounds up to whole base64 groups: 4096 bytes need 1366 groups, 5464 characters. Those can
    // hold 4098 bytes, so parse still applies the exact limit.
    auto text = decode_text(encoded, (max_signature_text + 2) / 3 * 4);
    if (!text)
        return fail_message(fmt::format("the update's signature is malformed: not base64 of at most {} bytes",
                                        max_signature_text));
    return parse(*text);
}

// The trusted comment may be relied on only after this succeeds, since its signature is checked
// last.
Result<void> verify(std::span<const std::uint8_t> message, const PublicKey& key, const Signature& signature) {
    ensure_sodium();
    if (auto same_key = check_key_id(key, signature); !same_key)
        return same_key;
    Result<void> file = {};
    if (signature.algorithm == Signature::Algorithm::Prehashed) {
        std::array<std::uint8_t, 64> hash{};
        crypto_generichash(hash.data(), hash.size(), message.data(), message.size(), nullptr, 0);
        file = check_file_signature(hash, key, signature);
    } else {
        file = check_file_signature(message, key, signature);
    }
    if (!file)
        return file;
    return check_comment_signature(key, signature);
}

Result<void> verify_file(int fd, const PublicKey& key, const Signature& signature) {
    ensure_sodium();
    if (auto same_key = check_key_id(key, signature); !same_key)
        return same_key;
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return fail_errno(errno);
    // Only a regular file has a meaningful st_size to map and can be read by offset.
    if (!S_ISREG(status.st_mode))
        return fail_message("the downloaded update is not a regular file");
    Result<void> file = {};
    if (signature.algorithm == Signature::Algorithm::Prehashed) {
        auto hash = blake2b_of_file(fd);
        if (!hash)
            return fail(hash.error());
        file = check_file_signature(*hash, key, signature);
    } else {
        // The mapping lives to the end of this block, which covers the check that reads through
        // its span.
        auto mapping = Mapping::of(fd, static_cast<std::size_t>(status.st_size));
        if (!mapping)
            return fail(mapping.error());
        file = check_file_signature((*mapping)->bytes(), key, signature);
    }
    if (!file)
        return file;
    return check_comment_signature(key, signature);
}

} // namespace zs::plugins::updater
