#pragma once
// Minisign-format keys and signatures, and their verification (Ed25519 with libsodium). A signature holds
// an Ed25519 signature of the file ("Ed") or of its BLAKE2b-512 hash ("ED", the pre-hashed form), the id of
// the key that made it, and a trusted comment with a signature of its own over the file's signature and
// the comment. A file verifies only when all three agree with the key. Safe from any thread.

#include "platform/core/error.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zs::plugins::updater {

using KeyId = std::array<std::uint8_t, 8>;

// The key id as minisign shows it: the number in upper-case hex digits.
std::string key_id_text(const KeyId& id);

struct PublicKey {
    KeyId id{};
    std::array<std::uint8_t, 32> key{};

    // The key file's text: an "untrusted comment:" line, then the base64 line.
    static Result<PublicKey> parse(std::string_view text);
    // The manifest's form: that text, base64-encoded.
    static Result<PublicKey> parse_base64(std::string_view encoded);
};

struct Signature {
    enum class Algorithm { Ed, Prehashed };

    Algorithm algorithm = Algorithm::Prehashed;
    KeyId key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> comment_signature{};

    // The signature file's text: untrusted comment, signature, trusted comment, comment signature.
    static Result<Signature> parse(std::string_view text);
    // That text, base64-encoded, as a release description carries it.
    static Result<Signature> parse_base64(std::string_view encoded);
};

// The largest signature text parse reads; minisign's own comments stay far below.
inline constexpr std::size_t max_signature_text = 4096;

// Whether `signature` is `key`'s over `message`, with a trusted comment that verifies too.
Result<void> verify(std::span<const std::uint8_t> message, const PublicKey& key, const Signature& signature);
// The same over the whole of the regular file open at `fd` (read from its start, not from its offset).
Result<void> verify_file(int fd, const PublicKey& key, const Signature& signature);

} // namespace zs::plugins::updater
