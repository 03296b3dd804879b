/*
 * Turns the text of a user-dirs file into a map from directory to entry, and supplies the fallback
 * names. parse_user_dirs cuts the text into lines; parse_line matches the name against a fixed
 * table and passes the rest to quoted_value before deciding between a home-relative and an
 * absolute path. A line that fails at some step yields nothing and reading goes on, so a bad line
 * costs only itself. default_user_dir_name reads the same table the other way, from directory to
 * name.
 */
#include "platform/fs/user_dirs.hpp"

#include <array>
#include <optional>
#include <utility>

namespace zs {

namespace {

struct Known {
    std::string_view key;
    UserDir dir;
    std::string_view default_name;
};

// A UserDir value without a row here cannot come out of a parsed file and has an empty default
// name.
constexpr std::array<Known, 8> known{{
    {"XDG_DESKTOP_DIR", UserDir::Desktop, "Desktop"},
    {"XDG_DOCUMENTS_DIR", UserDir::Documents, "Documents"},
    {"XDG_DOWNLOAD_DIR", UserDir::Download, "Downloads"},
    {"XDG_MUSIC_DIR", UserDir::Music, "Music"},
    {"XDG_PICTURES_DIR", UserDir::Pictures, "Pictures"},
    {"XDG_PUBLICSHARE_DIR", UserDir::Public, "Public"},
    {"XDG_TEMPLATES_DIR", UserDir::Templates, "Templates"},
    {"XDG_VIDEOS_DIR", UserDir::Videos, "Videos"},
}};

bool blank(char c) {
    return c == ' ' || c == '\t';
}

void skip_blanks(std::string_view& text) {
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
}

// The quoted value at the start of `text` with its escapes taken, and nothing but blanks (or a carriage
// return) after it; none otherwise.
std::optional<std::string> quoted_value(std::string_view text) {
    if (!text.starts_with('"'))
        return std::nullopt;
    text.remove_prefix(1);
    std::string value;
    for (;;) {
        if (text.empty())
            return std::nullopt;
        char c = text.front();
        text.remove_prefix(1);
        if (c == '"')
            break;
        // The byte after a backslash is data, so an escaped quote does not end the value: "a\"b"
        // gives a"b. It still has to pass the control character check below.
        if (c == '\\') {
            if (text.empty())
                return std::nullopt;
            c = text.front();
            text.remove_prefix(1);
        }
        // Without the cast, bytes of 0x80 and above are negative where char is signed, and every
        // non-ASCII UTF-8 name would be refused.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return std::nullopt;
        value += c;
    }
    for (char c : text)
        if (!blank(c) && c != '\r')
            return std::nullopt;
    return value;
}

std::string_view without_trailing_slashes(std::string_view path) {
    // Stopping at one character keeps "/" and "///" as the root instead of an empty path.
    while (path.size() > 1 && path.ends_with('/'))
        path.remove_suffix(1);
    return path;
}

std::optional<std::pair<UserDir, UserDirEntry>> parse_line(std::string_view line) {
    skip_blanks(line);
    const auto name_end = line.find_first_of(" \t=");
    if (name_end == std::string_view::npos)
        return std::nullopt;
    const std::string_view name = line.substr(0, name_end);
    const Known* found = nullptr;
    for (const Known& k : known)
        if (k.key == name)
            found = &k;
    if (!found)
        return std::nullopt;
    line.remove_prefix(name_end);
    skip_blanks(line);
    if (!line.starts_with('='))
        return std::nullopt;
    line.remove_prefix(1);
    skip_blanks(line);
    auto value = quoted_value(line);
    if (!value)
        return std::nullopt;
    constexpr std::string_view home = "$HOME";
    UserDirEntry entry;
    // The byte after $HOME is checked so that "$HOMEWORK/x" is not taken for a path under home; it
    // is refused, being not absolute either. "$HOME//Music/" leaves "Music", and "$HOME/" leaves
    // "". A leading slash left in place would make an under_home path absolute.
    if (value->starts_with(home) && (value->size() == home.size() || (*value)[home.size()] == '/')) {
        std::string_view rest = std::string_view(*value).substr(home.size());
        while (rest.starts_with('/'))
            rest.remove_prefix(1);
        while (rest.ends_with('/'))
            rest.remove_suffix(1);
        entry = {.under_home = true, .path = std::string(rest)};
    } else if (value->starts_with('/')) {
        entry = {.under_home = false, .path = std::string(without_trailing_slashes(*value))};
    } else {
        return std::nullopt;
    }
    return std::pair{found->dir, std::move(entry)};
}

} // namespace

UserDirEntries parse_user_dirs(std::string_view text) {
    UserDirEntries entries;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // The last line may have no newline. With end at npos, end + 1 would wrap to 0, nothing
        // would be removed and the loop would not end.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // A later valid line replaces the earlier entry; a later malformed one leaves it standing.
        if (auto parsed = parse_line(line))
            entries.insert_or_assign(parsed->first, std::move(parsed->second));
    }
    return entries;
}

std::string_view default_user_dir_name(UserDir dir) {
    for (const Known& k : known)
        if (k.dir == dir)
            return k.default_name;
    return {};
}

} // namespace zs
