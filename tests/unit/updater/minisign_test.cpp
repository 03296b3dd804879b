// Minisign-format verification: what the minisign tool signs verifies, in both forms, and every way a
// signature can disagree with the file or the key is refused with its own message.

#include "plugins/updater/minisign.hpp"
#include "support/run_command.hpp"
#include "support/temp_dir.hpp"
#include "updater_fixtures.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sstream>
#include <unistd.h>

namespace {

using zs::plugins::updater::PublicKey;
using zs::plugins::updater::Signature;
using zs::plugins::updater::verify_file;
using zs::testing::TempDir;
using zs::testing::updater::SigningKey;

// The first line is 18 bytes long, so the text is 100,018 bytes and the bytes flipped at 5000 and
// in the middle both fall in the run of `z`. Built once and returned by reference, as many cases
// use it.
const std::string& archive() {
    static const std::string text = "an update archive\n" + std::string(100'000, 'z');
    return text;
}

// The newlines are dropped, and a final newline gives no extra empty line: "a\nb\n" becomes {"a",
// "b"}. Together with `joined` this gives back the same text, provided that the text ended in a
// newline.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

std::string decode(const std::string& line) {
    // Decoded base64 is shorter than its text (100 characters hold at most 75 bytes), so a buffer
    // as long as the line is enough. It is cut to the real length afterwards.
    std::string out(line.size(), '\0');
    std::size_t length = 0;
    // With no pointer asking where decoding stopped, libsodium fails unless it has used the entire
    // line. This is EXPECT because ASSERT needs a function returning void.
    EXPECT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), line.data(),
                                line.size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
              0);
    out.resize(length);
    return out;
}

// The signature text with its signature line's bytes changed by `change`.
std::string with_signature_bytes(const std::string& text, void (*change)(std::string&)) {
    auto lines = lines_of(text);
    std::string bytes = decode(lines[1]);
    change(bytes);
    lines[1] = zs::testing::updater::base64(bytes);
    return joined(lines);
}

// A key or signature that cannot be read comes back as the same kind of failure as one that does
// not verify, so callers check a single result. If both are unreadable, the key's error is the one
// returned.
zs::Result<void> verify_bytes(const std::string& file, const std::string& key_text,
                              const std::string& signature) {
    TempDir dir;
    const int fd = zs::testing::updater::open_bytes(dir.path(), file);
    auto key = PublicKey::parse(key_text);
    auto parsed = Signature::parse(signature);
    if (!key)
        return zs::fail(key.error());
    if (!parsed)
        return zs::fail(parsed.error());
    auto result = verify_file(fd, *key, *parsed);
    ::close(fd);
    return result;
}

TEST(Minisign, VerifiesBothFormsOverTheWholeFile) {
    const SigningKey key = SigningKey::generate();
    // In minisign's format the prehashed form signs a BLAKE2b hash of the file and the legacy form
    // signs the file's own bytes, so one form passing says nothing about the other.
    for (auto form : {SigningKey::Form::Prehashed, SigningKey::Form::Legacy}) {
        auto verified = verify_bytes(archive(), key.public_text(), key.sign(archive(), form));
        EXPECT_TRUE(verified) << verified.error().message();
        // The empty file too: the legacy form maps nothing.
        auto empty = verify_bytes("", key.public_text(), key.sign("", form));
        EXPECT_TRUE(empty) << empty.error().message();
    }
}

// What the minisign tool itself makes: its key files (113 bytes, a shorter comment line) and signatures of
// both forms with a trusted comment of the signer's choosing.
TEST(Minisign, VerifiesTheMinisignToolsKeysAndSignatures) {
    TempDir dir;
    // `-W` makes a secret key without a password. Otherwise minisign would ask for one, here and
    // at each signing. The test needs the minisign program to be installed.
    const auto generated = zs::testing::run_command(
        {"minisign", "-G", "-W", "-p", (dir / "key.pub").string(), "-s", (dir / "key.sec").string()});
    ASSERT_EQ(generated.exit_status, 0) << generated.output;
    zs::testing::write_text(dir / "update.tar.gz", archive());
    const std::string key_text = zs::testing::read_text(dir / "key.pub");
    auto key = PublicKey::parse(key_text);
    ASSERT_TRUE(key) << key.error().message();
    // The tool writes the key id into the comment line of its key file, so finding our text there
    // checks both the parsed id and the way it is shown.
    EXPECT_NE(key_text.find(zs::plugins::updater::key_id_text(key->id)), std::string::npos) << key_text;
    // parse_base64 takes the base64 of the complete key file, comment line included, and not the
    // base64 line inside it.
    auto base64_key = PublicKey::parse_base64(zs::testing::updater::base64(key_text));
    ASSERT_TRUE(base64_key);
    EXPECT_EQ(base64_key->key, key->key);

    for (const bool legacy : {false, true}) {
        std::vector<std::string> sign{"minisign", "-S",
                                      "-s",       (dir / "key.sec").string(),
                                      "-m",       (dir / "update.tar.gz").string(),
                                      "-t",       "release 1.2.0"};
        if (legacy)
            sign.push_back("-l");
        const auto signed_file = zs::testing::run_command(sign);
        ASSERT_EQ(signed_file.exit_status, 0) << signed_file.output;
        // Without `-x`, minisign writes the signature beside the file with `.minisig` added. The
        // second round therefore replaces the signature of the first.
        const std::string signature_text = zs::testing::read_text(dir / "update.tar.gz.minisig");
        auto signature = Signature::parse(signature_text);
        ASSERT_TRUE(signature) << signature.error().message();
        EXPECT_EQ(signature->algorithm, legacy ? Signature::Algorithm::Ed : Signature::Algorithm::Prehashed);
        EXPECT_EQ(signature->trusted_comment, "release 1.2.0");
        auto verified = verify_bytes(archive(), key_text, signature_text);
        EXPECT_TRUE(verified) << (legacy ? "legacy: " : "prehashed: ") << verified.error().message();
        std::string flipped = archive();
        // One changed bit far from the start, in a file of the same length: the check must cover
        // the content, not just the size or the beginning.
        flipped[5000] ^= 0x01;
        EXPECT_FALSE(verify_bytes(flipped, key_text, signature_text)) << (legacy ? "legacy" : "prehashed");
    }
}

// As minisign prints them, so a message and the key file's comment name a key alike.
TEST(Minisign, ShowsKeyIdsAsMinisignDoes) {
    // The id is shown as a little-endian 64-bit number in hexadecimal, so the bytes appear in
    // reverse: the last one, 0x12, comes first. In the second example the top byte 0x0A loses its
    // leading zero, which gives 15 digits, while the zeros inside the number are kept.
    EXPECT_EQ(zs::plugins::updater::key_id_text({0x07, 0xCC, 0xB3, 0x7D, 0x96, 0x8F, 0xBB, 0x12}),
              "12BB8F967DB3CC07");
    EXPECT_EQ(zs::plugins::updater::key_id_text({0x01, 0, 0, 0, 0, 0, 0, 0x0A}), "A00000000000001");
}

TEST(Minisign, ReadsTheManifestsKey) {
    const std::string text = zs::testing::read_text(ZS_SOURCE_DIR "/config/updater.pub");
    auto key = PublicKey::parse_base64(zs::testing::updater::base64(text));
    ASSERT_TRUE(key) << key.error().message();
    // The same id as in the first example above. Changing the key in config/updater.pub means
    // changing this text too.
    EXPECT_EQ(zs::plugins::updater::key_id_text(key->id), "12BB8F967DB3CC07");
}

struct Refusal {
    const char* name;
    // The file, key text and signature text a test verifies, made from a good set.
    std::string (*file)(const std::string& archive);
    // `key` is the one whose public half the test verifies with; `other` is a complete key unknown
    // to the verifier. A case derives its signature from either or both.
    std::string (*signature)(const SigningKey& key, const SigningKey& other, const std::string& archive);
    const char* message;
};

void PrintTo(const Refusal& refusal, std::ostream* out) {
    *out << refusal.name;
}

// These two are the unchanged halves of a case: `same` leaves the file alone and `good` signs the
// real archive with the right key. A case that uses one of them can fail only because of its other
// half.
std::string same(const std::string& archive) {
    return archive;
}
std::string good(const SigningKey& key, const SigningKey&, const std::string& archive) {
    return key.sign(archive);
}

// The public key is the good one in every case, so only the file or the signature text differs
// from a set that verifies.
class MinisignRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(MinisignRefusal, SaysWhyAndNeverPasses) {
    const Refusal& refusal = GetParam();
    const SigningKey key = SigningKey::generate(), other = SigningKey::generate();
    auto verified =
        verify_bytes(refusal.file(archive()), key.public_text(), refusal.signature(key, other, archive()));
    ASSERT_FALSE(verified);
    EXPECT_NE(verified.error().message().find(refusal.message), std::string::npos)
        << verified.error().message();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MinisignRefusal,
    ::testing::Values(
        Refusal{"FlippedByte",
                [](const std::string& a) {
                    std::string f = a;
                    // A file of the right length with one bit changed in the middle, at index
                    // 50,009.
                    f[a.size() / 2] ^= 0x40;
                    return f;
                },
                good, "does not match the downloaded file"},
        Refusal{"FlippedByteLegacyForm",
                [](const std::string& a) {
                    std::string f = a;
                    // The same kind of change for the legacy form, this time in the very first
                    // byte.
                    f[0] ^= 0x01;
                    return f;
                },
                [](const SigningKey& k, const SigningKey&, const std::string& a) {
                    return k.sign(a, SigningKey::Form::Legacy);
                },
                "does not match the downloaded file"},
        Refusal{"TruncatedFile", [](const std::string& a) { return a.substr(0, a.size() - 1); }, good,
                "does not match the downloaded file"},
        Refusal{"ByteAppended", [](const std::string& a) { return a + "x"; }, good,
                "does not match the downloaded file"},
        Refusal{"SignedByAnotherKey", same,
                [](const SigningKey&, const SigningKey& o, const std::string& a) { return o.sign(a); },
                "signed by another key"},
        Refusal{"AnotherKeyClaimingOurKeyId", same,
                [](const SigningKey& k, const SigningKey& o, const std::string& a) {
                    // The copy keeps the other key's secret but carries our id, so it gets past
                    // the comparison of ids. Only the check of the signature itself can refuse it,
                    // hence a different message from the case before.
                    SigningKey forged = o;
                    forged.id = k.id;
                    return forged.sign(a);
                },
                "does not match the downloaded file"},
        Refusal{"WrongKeyId", same,
                [](const SigningKey& k, const SigningKey&, const std::string& a) {
                    // Index 2 is the first byte of the key id. The signature was made by the right
                    // key, yet the message is about another key, so the id has to be compared
                    // before the file is verified.
                    return with_signature_bytes(k.sign(a), [](std::string& bytes) { bytes[2] ^= 0x01; });
                },
                "signed by another key"},
        Refusal{"TrustedCommentChanged", same,
                [](const SigningKey& k, const SigningKey&, const std::string& a) {
                    auto lines = lines_of(k.sign(a, SigningKey::Form::Prehashed, "file:update.tar.gz"));
                    lines[2] = "trusted comment: file:other.tar.gz";
                    return joined(lines);
                },
                "trusted comment does not verify"},
        Refusal{"TrustedCommentSignatureFromAnotherKey", same,
                [](const SigningKey& k, const SigningKey& o, const std::string& a) {
                    auto lines = lines_of(k.sign(a));
                    lines[3] = lines_of(o.sign(a))[3];
                    return joined(lines);
                },
                "trusted comment does not verify"},
        Refusal{"PrehashedMarkedLegacy", same,
                [](const SigningKey& k, const SigningKey&, const std::string& a) {
                    // Turns the algorithm "ED" (prehashed) into "Ed" (legacy). The signature made
                    // over the hash is then checked against the file's own bytes and cannot match.
                    return with_signature_bytes(k.sign(a), [](std::string& bytes) { bytes[1] = 'd'; });
                },
                "does not match the downloaded file"}),
    [](const ::testing::TestParamInfo<Refusal>& c) { return std::string(c.param.name); });

struct Malformed {
    const char* name;
    std::string (*text)(); // made in the test: most sign with a new key
};

void PrintTo(const Malformed& malformed, std::ostream* out) {
    *out << malformed.name;
}

class MalformedSignature : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedSignature, IsRefusedWhenRead) {
    auto parsed = Signature::parse(GetParam().text());
    ASSERT_FALSE(parsed);
    // Each malformed text may have its own reason after this beginning, so only the shared start
    // is compared.
    EXPECT_TRUE(parsed.error().message().starts_with("the update's signature is malformed"))
        << parsed.error().message();
}

// One signature is enough for these cases, as nothing here is verified. It is made on first use
// and shared, so callers change a copy.
const std::vector<std::string>& good_signature_lines() {
    static const std::vector<std::string> lines = lines_of(SigningKey::generate().sign("x"));
    return lines;
}

// `index` counts from 0 to 3: untrusted comment, signature, trusted comment, signature of the
// trusted comment. With a single line replaced, that line must be the cause of the refusal.
std::string good_with(std::size_t index, const std::string& line) {
    auto lines = good_signature_lines();
    lines[index] = line;
    return joined(lines);
}

// The short cases are cut at a multiple of four characters, so they remain valid base64 and only
// their length is wrong. The 96 characters kept of the signature decode to 72 bytes instead of 74,
// and the 84 kept of the comment's signature to 63 instead of 64.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedSignature,
    ::testing::Values(
        Malformed{"Empty", []() -> std::string { return ""; }},
        Malformed{"ThreeLines",
                  []() -> std::string {
                      // The inner braces build a vector from a pair of iterators, here the first
                      // three of the four lines.
                      return joined({good_signature_lines().begin(), good_signature_lines().end() - 1});
                  }},
        Malformed{"FiveLines", []() -> std::string { return joined(good_signature_lines()) + "more\n"; }},
        Malformed{"NoUntrustedComment", []() -> std::string { return good_with(0, "comment: x"); }},
        Malformed{"SignatureNotBase64", []() -> std::string { return good_with(1, "!!!!"); }},
        Malformed{"SignatureTooShort",
                  []() -> std::string { return good_with(1, good_signature_lines()[1].substr(0, 96)); }},
        Malformed{"UnknownAlgorithm",
                  []() -> std::string {
                      // The algorithm becomes "XD", which is neither form, while the length stays
                      // right.
                      return with_signature_bytes(joined(good_signature_lines()),
                                                  [](std::string& bytes) { bytes[0] = 'X'; });
                  }},
        Malformed{"NoTrustedComment", []() -> std::string { return good_with(2, "trusted: x"); }},
        Malformed{"CommentSignatureTooShort",
                  []() -> std::string { return good_with(3, good_signature_lines()[3].substr(0, 84)); }},
        Malformed{
            "LongerThanFourKilobytes",
            []() -> std::string { return good_with(2, "trusted comment: " + std::string(5000, 'c')); }}),
    [](const ::testing::TestParamInfo<Malformed>& c) { return std::string(c.param.name); });

TEST(Minisign, RefusesKeysThatAreNoEd25519Key) {
    const std::string good = SigningKey::generate().public_text();
    const auto lines = lines_of(good);
    // A public key carries "Ed" whichever form of signature is used. "ED" marks a prehashed
    // signature, so a key bearing it is refused although its length is right.
    const std::string not_ed = [&] {
        std::string bytes = decode(lines[1]);
        bytes[1] = 'D';
        return lines[0] + "\n" + zs::testing::updater::base64(bytes) + "\n";
    }();
    // In order: no text, the key line without its comment, a key line cut by four characters and
    // so three bytes short, the wrong algorithm, and a line too many.
    for (const std::string& text : {std::string(), lines[1] + "\n",
                                    lines[0] + "\n" + lines[1].substr(4) + "\n", not_ed, good + "extra\n"}) {
        auto key = PublicKey::parse(text);
        ASSERT_FALSE(key) << text;
        EXPECT_TRUE(key.error().message().starts_with("the update verification key is malformed")) << text;
    }
    EXPECT_FALSE(PublicKey::parse_base64("not base64 at all"));
    // The same good text that the bad ones were made from is accepted, so the refusals above come
    // from the changes.
    EXPECT_TRUE(PublicKey::parse_base64(zs::testing::updater::base64(good)));
}

} // namespace
