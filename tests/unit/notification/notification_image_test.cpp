// Which image files a page may point the notification server at: regular PNG, JPEG or GIF files of bounded
// size inside the program's own directories, never a device, a FIFO, or a link out of them.

#include "plugins/notification/notification_image.hpp"
#include "plugins/notification/notification_request.hpp"
#include "support/temp_dir.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using zs::plugins::notification::checked_image_path;
using zs::plugins::notification::max_image_bytes;
namespace fs = std::filesystem;

// Builds a directory tree of good images and impostors, then asks checked_image_path about one
// path at a time and compares the canonical path or the exact refusal text it returns. The
// parameterised test takes its rows from a table: a row with an empty refusal must pass, another
// must fail with that text. A separate test covers paths refused for their spelling alone. The
// bytes here are a PNG signature and four filler characters, which is enough for the check to
// accept a file as PNG.
const std::string kPng("\x89PNG\r\n\x1a\n0000", 12);

struct ImageCase {
    const char* name;
    std::string path;    // relative to the fixture's root unless absolute
    std::string refusal; // after "the icon <path> "; empty when allowed
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ImageCase; a failing case is then printed by its name.
void PrintTo(const ImageCase& c, std::ostream* out) {
    *out << c.name;
}

// GoogleTest constructs the fixture anew for every row, so each case judges a fresh tree.
class NotificationImage : public ::testing::TestWithParam<ImageCase> {
protected:
    NotificationImage() {
        fs::create_directories(root / "data/icons");
        fs::create_directories(root / "outside");
        fs::create_directories(root / "database");
        // "database" begins with the letters of the allowed "data", so a check comparing plain
        // string prefixes would let this file through.
        zs::testing::write_text(root / "database/ok.png", kPng);
        zs::testing::write_text(root / "data/icons/ok.png", kPng);
        zs::testing::write_text(root / "data/icons/ok.gif", "GIF89a....");
        zs::testing::write_text(root / "data/icons/ok.jpg", "\xff\xd8\xff\xe0....");
        zs::testing::write_text(root / "data/icons/page.html", "<html></html>");
        zs::testing::write_text(root / "data/icons/empty.png", "");
        zs::testing::write_text(root / "outside/secret.png", kPng);
        // Starts with a valid signature, so size alone can refuse it: 12 bytes over the limit. The
        // temporary stream closes at the end of the statement, which flushes the file before a
        // test reads it.
        std::ofstream(root / "data/icons/huge.png") << kPng << std::string(max_image_bytes, '0');
        // Opening a FIFO for reading normally blocks until a writer comes, so the type has to be
        // judged without such an open. EXPECT is used because ASSERT returns from the function,
        // which a constructor does not permit.
        EXPECT_EQ(::mkfifo((root / "data/icons/fifo.png").c_str(), 0600), 0);
        // The link's own name is inside data/icons and its target is a good PNG, so only the
        // resolved location gives a reason to refuse it.
        fs::create_symlink(root / "outside/secret.png", root / "data/icons/link.png");
        fs::create_symlink("/dev/zero", root / "data/icons/zero.png");
        fs::create_directories(root / "data/icons/dir.png");
    }

    zs::testing::TempDir root;
};

TEST_P(NotificationImage, IsAllowedOnlyForARegularImageFileInsideTheProgramsDirectories) {
    const ImageCase& c = GetParam();
    const std::string path = c.path.starts_with('/') ? c.path : (root / c.path).string();
    // The fixture does not create "cache": an allowed directory that is absent must not spoil the
    // answer for files in "data".
    const std::vector<fs::path> allowed{root / "data", root / "cache"};
    auto checked = checked_image_path(path, allowed);
    if (c.refusal.empty()) {
        ASSERT_TRUE(checked) << checked.error().message();
        // The caller gets the resolved path, not its own spelling: data/icons/../icons/ok.png
        // comes back as data/icons/ok.png under the root.
        EXPECT_EQ(*checked, fs::canonical(path).string());
    } else {
        ASSERT_FALSE(checked) << *checked;
        // The message quotes the path as it was passed in, with its ".." or link name unresolved.
        EXPECT_EQ(checked.error().message(), "the icon " + path + " " + c.refusal);
    }
}

const std::string kOutside = "is not in the application's data or cache directory";

// The rows also fix which reason wins. A link to /dev/zero is refused for its location, not its
// type, and an empty file for its missing signature. The allowed directory itself counts as
// outside.
INSTANTIATE_TEST_SUITE_P(
    Files, NotificationImage,
    ::testing::Values(ImageCase{"Png", "data/icons/ok.png", ""}, ImageCase{"Gif", "data/icons/ok.gif", ""},
                      ImageCase{"Jpeg", "data/icons/ok.jpg", ""},
                      ImageCase{"DotDotInside", "data/icons/../icons/ok.png", ""},
                      ImageCase{"DotDotOut", "data/../outside/secret.png", kOutside},
                      ImageCase{"Outside", "outside/secret.png", kOutside},
                      ImageCase{"SiblingWithTheSamePrefix", "database/ok.png", kOutside},
                      ImageCase{"LinkOut", "data/icons/link.png", kOutside},
                      ImageCase{"LinkToDevice", "data/icons/zero.png", kOutside},
                      ImageCase{"Device", "/dev/zero", kOutside},
                      ImageCase{"Fifo", "data/icons/fifo.png", "is not a regular file"},
                      ImageCase{"Directory", "data/icons/dir.png", "is not a regular file"},
                      ImageCase{"Missing", "data/icons/none.png", "does not exist"},
                      ImageCase{"TooLarge", "data/icons/huge.png", "is larger than 4194304 bytes"},
                      ImageCase{"NotAnImage", "data/icons/page.html", "is not a PNG, JPEG or GIF image"},
                      ImageCase{"Empty", "data/icons/empty.png", "is not a PNG, JPEG or GIF image"},
                      ImageCase{"TheDirectoryItself", "data", kOutside}),
    [](const ::testing::TestParamInfo<ImageCase>& c) { return std::string(c.param.name); });

// The server resolves what it is given on its own: a relative path would name a file by the server's
// working directory, and a path cut short at a NUL would name another file than the one judged.
TEST(NotificationImagePath, IsRefusedUnlessAbsoluteWholeAndShort) {
    zs::testing::TempDir root;
    fs::create_directories(root / "data/icons");
    zs::testing::write_text(root / "data/icons/ok.png", kPng);
    const std::vector<fs::path> allowed{root / "data"};
    const std::string inside = (root / "data/icons/ok.png").string();
    // Each "/." adds two bytes without changing the directory named, so the loop stops at 4097 or
    // 4098 bytes and the finished path still names the good image. Length is the only ground for
    // refusal.
    std::string long_path = (root / "data/icons").string();
    while (long_path.size() <= 4096)
        long_path += "/.";
    long_path += "/ok.png";
    struct Case {
        const char* name;
        std::string path;
        std::string refusal;
    };
    // In the NUL case the part before the NUL is an allowed, existing file, so a check that read
    // the path as a C string would accept it.
    const std::vector<Case> cases{
        {"Relative", "data/icons/ok.png", "the icon data/icons/ok.png is not an absolute path"},
        {"CutAtNul", inside + std::string(1, '\0') + "/../../../outside.png",
         "the path is not a UTF-8 path of at most 4096 bytes"},
        {"Longer than 4096 bytes", long_path, "the path is not a UTF-8 path of at most 4096 bytes"},
    };
    // From the root, the relative path names a real, allowed image, so its refusal can only come
    // from being relative. The working directory belongs to the whole process and must be put
    // back.
    const fs::path previous = fs::current_path();
    fs::current_path(root.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Failures in this loop are recorded without returning, so that the working directory is
        // restored below even when a case fails.
        auto checked = checked_image_path(c.path, allowed);
        if (checked)
            ADD_FAILURE() << "allowed as " << *checked;
        else
            EXPECT_EQ(checked.error().message(), c.refusal);
    }
    fs::current_path(previous);
}

} // namespace
