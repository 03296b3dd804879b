/*
 * Pins how the marker file records that setup is done, using real files, directories and links
 * under the fixture's home. The query looks only at whether something exists at the marker's path,
 * following links and ignoring content, while marking creates missing directories and writes "1".
 * Table rows cover layouts that can be arranged by one function, and separate tests cover dangling
 * links, permissions and a missing home.
 */
#include "setup_fixture.hpp"

#include <functional>
#include <sys/stat.h>

namespace setup_test {
namespace {

namespace fs = std::filesystem;
using zs::testing::read_text;
using zs::testing::write_text;

// One starting layout with the two answers expected from it. They are independent: a directory at
// the marker's path counts as complete and yet can't be marked.
struct MarkerCase {
    const char* name;
    // Gets the data directory's path before anything has created it, so each row must make the
    // parents it needs.
    std::function<void(const fs::path& data_dir)> arrange;
    bool complete_before;
    const char* mark_error; // nullptr: mark_complete succeeds and leaves "1"
};

void PrintTo(const MarkerCase& c, std::ostream* out) {
    *out << c.name;
}

class MarkerTable : public SetupFixture, public ::testing::WithParamInterface<MarkerCase> {};

TEST_P(MarkerTable, AnswersAndWrites) {
    const MarkerCase& c = GetParam();
    c.arrange(data_dir);
    // Must come before mark_complete, which would change the answer for rows such as NewAccount.
    EXPECT_EQ(app::setup::is_setup_complete(app), c.complete_before);

    auto marked = app::setup::mark_complete(app);
    if (c.mark_error) {
        ASSERT_FALSE(marked);
        EXPECT_EQ(marked.error().message(), c.mark_error);
        // Asking again shows that a failed attempt neither created a marker nor removed what was
        // there.
        EXPECT_EQ(app::setup::is_setup_complete(app), c.complete_before) << "a failure changes nothing";
        return;
    }
    ASSERT_TRUE(marked) << marked.error().message();
    EXPECT_EQ(read_text(marker), "1");
    EXPECT_TRUE(app::setup::is_setup_complete(app));
    ASSERT_TRUE(app::setup::mark_complete(app)) << "a second call succeeds";
    EXPECT_EQ(read_text(marker), "1");
}

// The two file rows differ in where the path is blocked. A file at the data directory itself gives
// "File exists", while a file one level higher gives "Not a directory", because nothing can be
// created beneath it.
INSTANTIATE_TEST_SUITE_P(
    Marker, MarkerTable,
    ::testing::Values(MarkerCase{"NewAccount", [](const fs::path&) {}, false, nullptr},
                      MarkerCase{"LongerMarker",
                                 [](const fs::path& d) {
                                     fs::create_directories(d);
                                     // Longer than "1" on purpose: writing without truncating
                                     // would leave "1omplete, and then some".
                                     write_text(d / "setup-complete", "complete, and then some");
                                 },
                                 true, nullptr},
                      MarkerCase{"EmptyMarker",
                                 [](const fs::path& d) {
                                     fs::create_directories(d);
                                     write_text(d / "setup-complete", "");
                                 },
                                 true, nullptr},
                      MarkerCase{"DirectoryAtMarker",
                                 [](const fs::path& d) { fs::create_directories(d / "setup-complete"); },
                                 true, "Is a directory (os error 21)"},
                      MarkerCase{"LinkToFileWritesThrough",
                                 [](const fs::path& d) {
                                     fs::create_directories(d);
                                     write_text(d / "elsewhere", "old");
                                     // A relative target is resolved from the link's own
                                     // directory, so this points at the file written just above.
                                     fs::create_symlink("elsewhere", d / "setup-complete");
                                 },
                                 true, nullptr},
                      MarkerCase{"FileWhereDataDirShouldBe",
                                 [](const fs::path& d) {
                                     fs::create_directories(d.parent_path());
                                     write_text(d, "");
                                 },
                                 false, "File exists (os error 17)"},
                      MarkerCase{"FileAsAncestor",
                                 [](const fs::path& d) {
                                     fs::create_directories(d.parent_path().parent_path());
                                     write_text(d.parent_path(), "");
                                 },
                                 false, "Not a directory (os error 20)"},
                      MarkerCase{"DataDirIsLinkToDirectory",
                                 [](const fs::path& d) {
                                     fs::create_directories(d.parent_path() / "real");
                                     fs::create_symlink("real", d);
                                 },
                                 false, nullptr}),
    [](const auto& test) { return std::string(test.param.name); });

// Covers a link whose target is missing. The query sees through it and says no, while marking
// creates the target and leaves the link in place.
TEST_F(SetupFixture, LinksAreFollowedBothWays) {
    fs::create_directories(data_dir);
    fs::create_symlink("target", marker);
    EXPECT_FALSE(app::setup::is_setup_complete(app)) << "a dangling link";
    ASSERT_TRUE(app::setup::mark_complete(app)) << "creates the link's target";
    EXPECT_TRUE(fs::is_symlink(marker));
    EXPECT_EQ(read_text(data_dir / "target"), "1");
    fs::remove(data_dir / "target");
    EXPECT_FALSE(app::setup::is_setup_complete(app)) << "a link whose target has gone";
}

TEST_F(SetupFixture, CreatedEntriesTakeTheUmask) {
    // The umask belongs to the whole process, so it is put back before the first ASSERT, which
    // could otherwise return early and leave it changed for later tests. New files ask for 0666
    // and directories for 0777; with 027 masked out that gives 0640 and 0750.
    mode_t previous = ::umask(027);
    auto marked = app::setup::mark_complete(app);
    ::umask(previous);
    ASSERT_TRUE(marked);
    EXPECT_EQ(fs::status(marker).permissions(), fs::perms(0640));
    EXPECT_EQ(fs::status(data_dir).permissions(), fs::perms(0750));
    // A parent directory created on the way gets the same mode as the data directory.
    EXPECT_EQ(fs::status(home / ".local").permissions(), fs::perms(0750));
}

TEST_F(SetupFixture, ExistingMarkerKeepsItsMode) {
    fs::create_directories(data_dir);
    write_text(marker, "xyz");
    // Differs from what a new file would get under a common umask such as 022, which is 0644, so
    // replacing the marker instead of rewriting it in place would show.
    fs::permissions(marker, fs::perms(0600));
    ASSERT_TRUE(app::setup::mark_complete(app));
    EXPECT_EQ(fs::status(marker).permissions(), fs::perms(0600));
    EXPECT_EQ(read_text(marker), "1");
}

// Without a home there is no path to look at, and the query answers true, whereas marking reports
// the error.
TEST_F(SetupFixture, NoHomeCountsAsCompleteAndCannotBeMarked) {
    auto runtime_without_home = homeless();
    auto no_home = runtime_without_home->handle();
    EXPECT_TRUE(app::setup::is_setup_complete(no_home));
    auto marked = app::setup::mark_complete(no_home);
    ASSERT_FALSE(marked);
    EXPECT_EQ(marked.error().message(), "unknown path");
}

} // namespace
} // namespace setup_test
