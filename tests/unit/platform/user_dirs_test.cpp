// The strict reader of the desktop's user-dirs file: the one form it takes, and everything else skipped.

#include "platform/fs/user_dirs.hpp"

#include <gtest/gtest.h>
#include <string>

namespace {

using namespace std::string_literals;
using zs::UserDir;
using zs::UserDirEntries;
using zs::UserDirEntry;

// One file text and all the entries it should give. The reader has no way to report an error, so a
// line it does not accept shows only as a missing entry.
struct Case {
    const char* name;
    std::string text;
    // An entry under the home directory holds its path relative to it, with no leading slash:
    // "$HOME/Desktop" gives true and "Desktop", while "/srv/music" gives false and the full path.
    UserDirEntries entries;
};

// Prints the case name in failures, since the texts hold control characters and even a NUL.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class UserDirsFile : public ::testing::TestWithParam<Case> {};

TEST_P(UserDirsFile, ReadsOnlyTheQuotedForm) {
    // The whole result is compared, so an entry too many fails as surely as a missing one.
    EXPECT_EQ(zs::parse_user_dirs(GetParam().text), GetParam().entries);
}

// Shorthand for the rows that expect a single entry. The rows with several give the fields by
// position, so under_home must stay ahead of path.
UserDirEntries one(UserDir dir, bool under_home, std::string path) {
    return {{dir, UserDirEntry{.under_home = under_home, .path = std::move(path)}}};
}

// Trailing slashes are dropped, so "/v//" gives "/v" and "$HOME//" an empty path, but "/" stays. A
// backslash takes the next byte literally unless that is a control character. A later valid line
// replaces an earlier one of the same name; a bad one leaves it alone. After $HOME only a slash or
// the closing quote may follow, which rules out $HOMEDIR. The NUL row needs the s suffix, because
// a plain literal would end at the NUL and test a shorter text.
INSTANTIATE_TEST_SUITE_P(
    Cases, UserDirsFile,
    ::testing::Values(
        Case{"AsTheDesktopWritesIt",
             "# This file is written by xdg-user-dirs-update\n"
             "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
             "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
             "XDG_TEMPLATES_DIR=\"$HOME/Templates\"\n"
             "XDG_PUBLICSHARE_DIR=\"$HOME/Public\"\n"
             "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n"
             "XDG_MUSIC_DIR=\"$HOME/Music\"\n"
             "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n"
             "XDG_VIDEOS_DIR=\"$HOME/Videos\"\n",
             {{UserDir::Desktop, {true, "Desktop"}},
              {UserDir::Download, {true, "Downloads"}},
              {UserDir::Templates, {true, "Templates"}},
              {UserDir::Public, {true, "Public"}},
              {UserDir::Documents, {true, "Documents"}},
              {UserDir::Music, {true, "Music"}},
              {UserDir::Pictures, {true, "Pictures"}},
              {UserDir::Videos, {true, "Videos"}}}},
        Case{"Absolute", "XDG_MUSIC_DIR=\"/srv/music\"\n", one(UserDir::Music, false, "/srv/music")},
        Case{"HomeItself", "XDG_DESKTOP_DIR=\"$HOME\"", one(UserDir::Desktop, true, "")},
        Case{"HomeWithSlashes", "XDG_DESKTOP_DIR=\"$HOME//\"", one(UserDir::Desktop, true, "")},
        Case{"TrailingSlashesGo",
             "XDG_VIDEOS_DIR=\"/v//\"\nXDG_MUSIC_DIR=\"$HOME/m/\"",
             {{UserDir::Videos, {false, "/v"}}, {UserDir::Music, {true, "m"}}}},
        Case{"RootStaysRoot", "XDG_VIDEOS_DIR=\"/\"", one(UserDir::Videos, false, "/")},
        Case{"BlanksAroundTheSign", " \tXDG_PICTURES_DIR \t= \t\"$HOME/P\" \t\r\n",
             one(UserDir::Pictures, true, "P")},
        Case{"EscapesTakeTheNextByte", R"(XDG_DOCUMENTS_DIR="$HOME/My \"Docs\" \\ here")",
             one(UserDir::Documents, true, R"(My "Docs" \ here)")},
        Case{"LastLineForANameCounts", "XDG_MUSIC_DIR=\"$HOME/a\"\nXDG_MUSIC_DIR=\"/b\"\n",
             one(UserDir::Music, false, "/b")},
        Case{"ABadLaterLineLeavesTheEarlierOne", "XDG_MUSIC_DIR=\"$HOME/a\"\nXDG_MUSIC_DIR=b\n",
             one(UserDir::Music, true, "a")},
        Case{"UnquotedIsSkipped", "XDG_MUSIC_DIR=$HOME/Music\n", {}},
        Case{"SingleQuotedIsSkipped", "XDG_MUSIC_DIR='$HOME/Music'\n", {}},
        Case{"RelativeIsSkipped", "XDG_MUSIC_DIR=\"Music\"\n", {}},
        Case{"EmptyIsSkipped", "XDG_MUSIC_DIR=\"\"\n", {}},
        Case{"TildeIsSkipped", "XDG_MUSIC_DIR=\"~/Music\"\n", {}},
        Case{"OtherVariableIsSkipped", "XDG_MUSIC_DIR=\"$HOMEDIR/Music\"\n", {}},
        Case{"BracedHomeIsSkipped", "XDG_MUSIC_DIR=\"${HOME}/Music\"\n", {}},
        Case{"UnclosedQuoteIsSkipped", "XDG_MUSIC_DIR=\"$HOME/Music\n", {}},
        Case{"TextAfterTheQuoteIsSkipped", "XDG_MUSIC_DIR=\"$HOME/Music\" # mine\n", {}},
        Case{"BackslashAtTheEndIsSkipped", "XDG_MUSIC_DIR=\"$HOME/Music\\", {}},
        Case{"ControlCharacterIsSkipped", "XDG_MUSIC_DIR=\"$HOME/Mu\tsic\"\n", {}},
        Case{"NulIsSkipped", "XDG_MUSIC_DIR=\"$HOME/Mu\0sic\"\n"s, {}},
        Case{"EscapedControlCharacterIsSkipped", "XDG_MUSIC_DIR=\"$HOME/Mu\\\x01sic\"\n", {}},
        Case{"ExportIsSkipped", "export XDG_MUSIC_DIR=\"$HOME/Music\"\n", {}},
        Case{"UnknownNameIsSkipped", "XDG_FONTS_DIR=\"$HOME/f\"\nXDG_music_DIR=\"$HOME/m\"\n", {}},
        Case{"NoSignIsSkipped", "XDG_MUSIC_DIR \"$HOME/Music\"\n", {}},
        Case{"CommentedOutIsSkipped", "#XDG_MUSIC_DIR=\"$HOME/Music\"\n", {}}, Case{"Empty", "", {}}),
    [](const ::testing::TestParamInfo<Case>& c) { return std::string(c.param.name); });

// Shares its suite name with the cases above without a clash, since those are registered under the
// prefix "Cases/". The names are the same ones the desktop's sample file uses in the first case.
TEST(UserDirsFile, NamesADefaultForEveryDirectory) {
    EXPECT_EQ(zs::default_user_dir_name(UserDir::Desktop), "Desktop");
    EXPECT_EQ(zs::default_user_dir_name(UserDir::Documents), "Documents");
    // Plural, although both the enumerator and the variable XDG_DOWNLOAD_DIR are singular.
    EXPECT_EQ(zs::default_user_dir_name(UserDir::Download), "Downloads");
    EXPECT_EQ(zs::default_user_dir_name(UserDir::Music), "Music");
    EXPECT_EQ(zs::default_user_dir_name(UserDir::Pictures), "Pictures");
    // The variable in the file is XDG_PUBLICSHARE_DIR, but the directory is plain "Public", so a
    // default cannot be derived from the variable's name.
    EXPECT_EQ(zs::default_user_dir_name(UserDir::Public), "Public");
    EXPECT_EQ(zs::default_user_dir_name(UserDir::Templates), "Templates");
    EXPECT_EQ(zs::default_user_dir_name(UserDir::Videos), "Videos");
}

} // namespace
