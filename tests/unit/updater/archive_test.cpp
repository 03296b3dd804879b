// Unpacking release archives: a good tree comes out whole, as GNU tar writes it too, and every entry that
// could reach outside the target directory, or that is no plain file, directory or downward link, refuses
// the archive without anything appearing outside.

#include "platform/core/unique_fd.hpp"
#include "plugins/updater/archive.hpp"
#include "support/run_command.hpp"
#include "support/temp_dir.hpp"
#include "updater_fixtures.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using zs::UniqueFd;
using zs::plugins::updater::unpack_archive;
using zs::plugins::updater::UnpackLimits;
using zs::testing::TempDir;
using zs::testing::updater::gzip;
using zs::testing::updater::snapshot;
using zs::testing::updater::tar;
using zs::testing::updater::TarEntry;

// A target directory with a sibling that must stay empty, and the archive's bytes in a file.
class Unpacking : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(dir / "target");
        fs::create_directory(dir / "outside");
    }

    // Opens the archive and the target anew on each call, so a test may replace the target
    // directory between two calls. Both descriptors are only lent to unpack_archive and close when
    // this returns.
    zs::Result<void> unpack(const std::string& archive, const UnpackLimits& limits = {}) {
        UniqueFd bytes(zs::testing::updater::open_bytes(dir.path(), archive));
        UniqueFd target(::open((dir / "target").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        return unpack_archive(bytes.get(), target.get(), limits);
    }

    TempDir dir;
};

TEST_F(Unpacking, MakesTheTreeWithModesAndLinks) {
    auto unpacked = unpack(zs::testing::updater::release_archive("1.2.0"));
    ASSERT_TRUE(unpacked) << unpacked.error().message();
    // Keys are paths relative to the target; values hold the mode, the kind and then the content
    // or link target. The whole map is compared, so an entry too many fails the test as surely as
    // a missing one.
    const std::map<std::string, std::string> expected{
        {"bin", "755 directory"},
        {"bin/zelk-solen", "755 file " + zs::testing::updater::version_script("1.2.0")},
        {"lib", "755 directory"},
        {"lib/zelk-solen", "755 directory"},
        {"lib/zelk-solen/libzs-web-extension.so", "777 link -> libzs-web-extension.so.1"},
        {"lib/zelk-solen/libzs-web-extension.so.1", "644 file not really a library"},
        {"share", "755 directory"},
        {"share/zelk-solen", "755 directory"},
        {"share/zelk-solen/version.txt", "644 file 1.2.0\n"},
    };
    EXPECT_EQ(snapshot(dir / "target"), expected);
}

// What the release build's tar writes: GNU format (long names in extra headers, "./" before every name)
// and pax format.
TEST_F(Unpacking, ReadsWhatGnuTarWrites) {
    // 120 + 1 + 130 + 4 = 255 characters. A ustar header has 100 bytes for the name and 155 for a
    // prefix split off at a slash; the last part alone has 134, so no split fits and tar must use
    // its extension headers.
    const std::string long_name = std::string(120, 'n') + "/" + std::string(130, 'm') + ".txt";
    const fs::path tree = dir / "tree";
    fs::create_directories(tree / "bin");
    fs::create_directories((tree / long_name).parent_path());
    zs::testing::write_text(tree / "bin" / "zelk-solen", "program");
    // Sets the execute bits explicitly, since the snapshots compare modes and a plainly written
    // file would not have them.
    fs::permissions(tree / "bin" / "zelk-solen", fs::perms(0755));
    zs::testing::write_text(tree / long_name, "long");
    // The link target is too long as well: its header field holds 100 bytes and has no prefix, so
    // this exercises the separate extension for link names.
    fs::create_symlink(std::string(120, 'n') + "/" + std::string(130, 'm') + ".txt", tree / "short-link");
    for (const char* format : {"gnu", "pax"}) {
        const fs::path archive = dir / fmt::format("release-{}.tar.gz", format);
        const auto made = zs::testing::run_command(
            {"tar", fmt::format("--format={}", format), "-czf", archive.string(), "-C", tree.string(), "."});
        ASSERT_EQ(made.exit_status, 0) << made.output;
        // Both formats unpack the same names, so the second pass needs an empty target: leftovers
        // would count as entries that appear twice or hide missing ones.
        fs::remove_all(dir / "target");
        fs::create_directory(dir / "target");
        auto unpacked = unpack(zs::testing::read_text(archive));
        ASSERT_TRUE(unpacked) << format << ": " << unpacked.error().message();
        EXPECT_EQ(snapshot(dir / "target"), snapshot(tree)) << format;
    }
}

// One archive that must be refused. `archive` is a plain function pointer, so the builders capture
// nothing; they get the outside directory as an argument because its path exists only once the
// test runs. `message` needs to be just a part of the error text.
struct Refusal {
    const char* name;
    std::string (*archive)(const fs::path& outside);
    const char* message;
    UnpackLimits limits = {};
};

void PrintTo(const Refusal& refusal, std::ostream* out) {
    *out << refusal.name;
}

std::string packed(std::vector<TarEntry> entries) {
    return gzip(tar(entries));
}

// Builds a pax record, "length key=value" and a newline, where the length counts the whole record
// including its own digits. For path and ../escape the body has 16 characters; the search starts
// at 17, finds 2 + 16 = 18, and stops at 18. Counting upwards also copes with a length that gains
// a digit: a body of 98 ends at 101.
std::string pax_record(const std::string& key, const std::string& value) {
    const std::string body = " " + key + "=" + value + "\n";
    std::size_t length = body.size() + 1;
    while (std::to_string(length).size() + body.size() != length)
        ++length;
    return std::to_string(length) + body;
}

// Writes the first header's checksum anew after a test changed the header.
void reseal(std::string& bytes) {
    // The tar checksum is taken with its own 8 bytes, at offset 148, read as spaces, so they are
    // blanked before summing.
    std::fill_n(bytes.begin() + 148, 8, ' ');
    unsigned sum = 0;
    for (int i = 0; i < 512; ++i)
        sum += static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    // Six octal digits hold up to 262143, and 512 bytes add up to at most 512 * 255 = 130560, so
    // the field cannot overflow. The length 2 is needed because the literal starts with a NUL,
    // where the string would otherwise end.
    const std::string field = fmt::format("{:06o}", sum) + std::string("\0 ", 2);
    std::copy(field.begin(), field.end(), bytes.begin() + 148);
}

class UnpackRefusal : public Unpacking, public ::testing::WithParamInterface<Refusal> {};

// Checks the reason as well as the refusal, so a case cannot pass because some other rule caught
// its archive first. What was unpacked into the target before the refusal is not judged, only what
// lies beside it.
TEST_P(UnpackRefusal, RefusesAndNothingLandsOutside) {
    const Refusal& refusal = GetParam();
    auto unpacked = unpack(refusal.archive(dir / "outside"), refusal.limits);
    ASSERT_FALSE(unpacked) << "unpacked: " << ::testing::PrintToString(snapshot(dir / "target"));
    EXPECT_NE(unpacked.error().message().find(refusal.message), std::string::npos)
        << unpacked.error().message();
    EXPECT_TRUE(snapshot(dir / "outside").empty());
    // "../escape" seen from the target lands directly in the temporary directory, not in
    // "outside", so that place is checked too.
    EXPECT_EQ(snapshot(dir.path()).count("escape"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnpackRefusal,
    ::testing::Values(
        Refusal{"DotDot",
                [](const fs::path&) { return packed({{.name = "../outside/escape", .data = "x"}}); },
                "leads out of the install directory"},
        Refusal{"DotDotAfterADirectory",
                [](const fs::path&) { return packed({{.name = "bin/../../escape", .data = "x"}}); },
                "leads out of the install directory"},
        Refusal{"AbsolutePath",
                [](const fs::path& outside) {
                    return packed({{.name = (outside / "escape").string(), .data = "x"}});
                },
                "has an absolute name"},
        Refusal{"LinkToAnAbsolutePath",
                [](const fs::path& outside) {
                    // The link alone must be refused. If it were made, the second entry would be
                    // written through it into the outside directory.
                    return packed({{.name = "lib", .type = '2', .link = outside.string()},
                                   {.name = "lib/escape", .data = "x"}});
                },
                "is a link to an absolute path"},
        Refusal{"LinkUpAndOut",
                [](const fs::path&) {
                    // Seen from the target, "../outside" is the sibling directory, so the link
                    // would open the way for the second entry.
                    return packed({{.name = "up", .type = '2', .link = "../outside"},
                                   {.name = "up/escape", .data = "x"}});
                },
                "points out of its directory"},
        Refusal{"LinkChainThroughItsOwnDirectory",
                [](const fs::path&) {
                    // Cancelling "self/.." as text leaves "outside", which looks harmless. The
                    // kernel instead follows `self` to the target directory itself and then goes
                    // up, arriving at the sibling. The first link is fine; the second has to be
                    // refused without such shortening.
                    return packed({{.name = "self", .type = '2', .link = "."},
                                   {.name = "out", .type = '2', .link = "self/../outside"}});
                },
                "points out of its directory"},
        Refusal{"FileThroughALinkInside",
                [](const fs::path&) {
                    // The link stays inside the tree and is itself allowed. The refusal falls on
                    // the third entry, because no entry may be written through a link, wherever it
                    // leads.
                    return packed({{.name = "share/", .type = '5', .mode = 0755},
                                   {.name = "bin", .type = '2', .link = "share"},
                                   {.name = "bin/zelk-solen", .data = "x"}});
                },
                "lies under a link or a file"},
        Refusal{"FileThroughAFile",
                [](const fs::path&) {
                    // The parent of the second entry is a regular file, so it can never become a
                    // directory.
                    return packed({{.name = "bin", .data = "x"}, {.name = "bin/zelk-solen", .data = "x"}});
                },
                "lies under a link or a file"},
        Refusal{"FileOverALink",
                [](const fs::path&) {
                    // Opening `a` for writing would follow the link and create `b` instead; the
                    // repeated name is caught before that.
                    return packed({{.name = "a", .type = '2', .link = "b"}, {.name = "a", .data = "x"}});
                },
                "appears twice"},
        Refusal{"FileTwice",
                [](const fs::path&) {
                    // "a" and "./a" are the same path, so names have to be compared after the "./"
                    // is dropped.
                    return packed({{.name = "a", .data = "x"}, {.name = "./a", .data = "y"}});
                },
                "appears twice"},
        Refusal{"HardLink",
                [](const fs::path& outside) {
                    return packed({{.name = "a", .type = '1', .link = outside.string()}});
                },
                "is a hard link"},
        Refusal{"HardLinkInside",
                [](const fs::path&) {
                    // Hard links are refused even when they stay inside the tree, unlike symbolic
                    // links.
                    return packed({{.name = "a", .data = "x"}, {.name = "b", .type = '1', .link = "a"}});
                },
                "is a hard link"},
        Refusal{"CharacterDevice", [](const fs::path&) { return packed({{.name = "null", .type = '3'}}); },
                "is a device"},
        Refusal{"BlockDevice", [](const fs::path&) { return packed({{.name = "sda", .type = '4'}}); },
                "is a device"},
        Refusal{"Fifo", [](const fs::path&) { return packed({{.name = "pipe", .type = '6'}}); }, "is a FIFO"},
        Refusal{"SparseFile",
                [](const fs::path&) { return packed({{.name = "s", .type = 'S', .data = "x"}}); },
                "is of unknown type 'S'"},
        Refusal{"ControlCharacterInName",
                [](const fs::path&) { return packed({{.name = "bin/a\nb", .data = "x"}}); },
                "control character"},
        Refusal{"NestedTooDeep",
                [](const fs::path&) {
                    // Builds 33 nested directories, past the limit of 32, with a file at the
                    // bottom.
                    std::string name;
                    for (int i = 0; i < 33; ++i)
                        name += "d/";
                    return packed({{.name = name + "f", .data = "x"}});
                },
                "nested deeper than 32 levels"},
        Refusal{"PaxPathLeadingOut",
                [](const fs::path&) {
                    // A pax header of type 'x' replaces fields of the entry after it. The plain
                    // header says "a", so the rule only holds if names are checked after the
                    // replacement.
                    return packed(
                        {{.name = "PaxHeaders/a", .type = 'x', .data = pax_record("path", "../escape")},
                         {.name = "a", .data = "x"}});
                },
                "leads out of the install directory"},
        Refusal{"PaxLinkLeadingOut",
                [](const fs::path&) {
                    // The same for link targets: "../../etc" replaces the harmless "fine".
                    return packed(
                        {{.name = "PaxHeaders/a", .type = 'x', .data = pax_record("linkpath", "../../etc")},
                         {.name = "a", .type = '2', .link = "fine"}});
                },
                "points out of its directory"},
        Refusal{"BadChecksum",
                [](const fs::path&) {
                    std::string bytes = tar({{.name = "a", .data = "x"}});
                    // Byte 0 is the first letter of the name. The change raises the sum by one
                    // while the stored checksum stays as it was.
                    bytes[0] = 'b';
                    return gzip(bytes);
                },
                "checksum does not match"},
        Refusal{"NotUstar",
                [](const fs::path&) {
                    std::string bytes = tar({{.name = "a", .data = "x"}});
                    // Offset 257 is where the "ustar" magic starts. The header is sealed again so
                    // that the magic, not the checksum, is what gets refused.
                    bytes[257] = 'x';
                    reseal(bytes);
                    return gzip(bytes);
                },
                "ustar family"},
        Refusal{"NotGzip", [](const fs::path&) { return tar({{.name = "a", .data = "x"}}); },
                "not valid gzip data"},
        Refusal{"TruncatedCompressedStream",
                [](const fs::path&) {
                    const std::string bytes = zs::testing::updater::release_archive("1.2.0");
                    // Cuts the gzip stream itself, whereas the next two cases compress a tar that
                    // is already incomplete.
                    return bytes.substr(0, bytes.size() / 2);
                },
                "truncated"},
        Refusal{"TruncatedInsideAFile",
                [](const fs::path&) {
                    // `false` leaves out the end marker. The cut keeps the 512-byte header and
                    // 1536 of the 5000 data bytes, inside a gzip stream that is complete, so the
                    // loss has to be noticed at the tar level.
                    const std::string bytes = tar({{.name = "a", .data = std::string(5000, 'x')}}, false);
                    return gzip(bytes.substr(0, 2048));
                },
                "truncated"},
        Refusal{"NoEndMarker", [](const fs::path&) { return gzip(tar({{.name = "a", .data = "x"}}, false)); },
                "truncated"},
        Refusal{"DataAfterTheArchive",
                [](const fs::path&) { return gzip(tar({{.name = "a", .data = "x"}}) + "trailing"); },
                "data follows the end of the archive"},
        Refusal{"DataAfterTheCompressedStream",
                [](const fs::path&) { return packed({{.name = "a", .data = "x"}}) + "x"; },
                "data follows the compressed stream"},
        Refusal{"MoreBytesThanAllowed",
                [](const fs::path&) {
                    // Each file has 600 bytes and would pass alone; together they make 1200. The
                    // limit applies to the sum over the archive.
                    return packed({{.name = "a", .data = std::string(600, 'x')},
                                   {.name = "b", .data = std::string(600, 'y')}});
                },
                "unpacks to more than 1000 bytes", UnpackLimits{.max_total_bytes = 1000}},
        Refusal{"MoreEntriesThanAllowed",
                [](const fs::path&) {
                    // Two entries are allowed, so the third is the one refused.
                    return packed(
                        {{.name = "a", .data = "x"}, {.name = "b", .data = "x"}, {.name = "c", .data = "x"}});
                },
                "more than 2 entries", UnpackLimits{.max_entries = 2}}),
    [](const ::testing::TestParamInfo<Refusal>& c) { return std::string(c.param.name); });

} // namespace
