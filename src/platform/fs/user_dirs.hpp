#pragma once
// The user's named directories (desktop, documents, ...) as the desktop's user-dirs file lists them:
// "${XDG_CONFIG_HOME:-~/.config}/user-dirs.dirs", lines of the form
//   XDG_DESKTOP_DIR="$HOME/Desktop"    or    XDG_DESKTOP_DIR="/absolute/path"
// The file is shell syntax; only this form is read, strictly: optional blanks before the name and around
// '=', a double-quoted value that begins with "$HOME" (followed by '/' or the closing quote) or with '/', a
// backslash taking the next byte as it is, nothing but blanks after the closing quote. Any other line,
// comments included, is skipped, and so is a value holding a control character. The last line for a name
// counts. Safe from any thread.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace zs {

enum class UserDir { Desktop, Documents, Download, Music, Pictures, Public, Templates, Videos };

// A directory as the file gives it.
struct UserDirEntry {
    bool under_home = false; // `path` is relative to the home directory ("" is the home directory itself)
    std::string path;        // otherwise absolute; without trailing slashes either way

    bool operator==(const UserDirEntry&) const = default;
};

using UserDirEntries = std::map<UserDir, UserDirEntry>;

// The most of the file that is read: far above any real one.
inline constexpr std::size_t max_user_dirs_file_bytes = 64 * 1024;

UserDirEntries parse_user_dirs(std::string_view text);

// The name the desktop convention gives the directory under the home directory where the file names none
// ("Desktop", "Documents", "Downloads", "Music", "Pictures", "Public", "Templates", "Videos").
std::string_view default_user_dir_name(UserDir dir);

} // namespace zs
