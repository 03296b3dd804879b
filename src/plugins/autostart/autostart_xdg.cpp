/*
 * Represents launch at login as one desktop entry file in the user's autostart directory: enabling
 * writes it, disabling removes it, and the query reads it back, so no state is kept in memory.
 * Enabling first resolves the program to a path that outlives updates, then builds the entry's
 * text, and only then touches the disk. The program path goes through two layers of escaping, one
 * for the Exec quoting and one for desktop entry strings.
 */
#include "plugins/autostart/autostart_xdg.hpp"

#include "platform/core/utf8.hpp"
#include "platform/fs/fs.hpp"
#include "plugins/updater/install.hpp"

#include <cerrno>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zs {

namespace {

// An entry is a few lines; a larger one is refused rather than read whole.
constexpr std::size_t entry_size_limit = 64 * 1024;

// Paths on Linux are plain bytes and need not be UTF-8, so they are sanitized before going into a
// message.
std::string shown(const std::filesystem::path& path) {
    return utf8::sanitize(path.native());
}

std::unexpected<Error> fail_at(std::string_view what, const std::filesystem::path& path, const Error& cause) {
    return fail_message(fmt::format("{} {}: {}", what, shown(path), cause.message()));
}

// Text that an entry can hold: UTF-8 without control characters other than tab and line ends.
Result<void> check_text(std::string_view text, std::string_view what) {
    if (!utf8::is_valid(text))
        return fail_message(fmt::format("{} {} is not UTF-8", what, utf8::sanitize(text)));
    for (char ch : text) {
        auto byte = static_cast<unsigned char>(ch);
        // The comparison needs the unsigned byte: where char is signed, the bytes of a letter such
        // as é are negative and would pass for control characters.
        if ((byte < 0x20 && ch != '\t' && ch != '\n' && ch != '\r') || byte == 0x7F)
            return fail_message(fmt::format("{} {} holds a control character", what, utf8::sanitize(text)));
    }
    return {};
}

// A string value of a desktop entry: '\' and the line ends escaped, a leading blank as "\s" so it is kept.
std::string string_value(std::string_view text) {
    // For example, a blank followed by a\b comes out as \sa\\b.
    std::string out;
    for (char ch : text) {
        switch (ch) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case ' ':
            // Only the very first character can find `out` empty, so of two leading blanks the
            // second stays plain.
            out += out.empty() ? "\\s" : " ";
            break;
        default:
            out += ch;
        }
    }
    return out;
}

Result<std::filesystem::path> running_executable() {
    std::vector<char> buffer(256);
    for (;;) {
        ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return fail_at("cannot find the running program at", "/proc/self/exe", Error::from_errno(errno));
        // readlink cuts a long path short without an error and adds no terminator, so a completely
        // filled buffer may hold only part of it. With 256 bytes, a length of 255 is accepted,
        // while 256 leads to another try with 512.
        if (static_cast<std::size_t>(length) < buffer.size())
            return std::filesystem::path(std::string(buffer.data(), static_cast<std::size_t>(length)));
        buffer.resize(buffer.size() * 2);
    }
}

// Tells whether the entry is switched off by Hidden=true in its main group. The same key in
// another group does not count, and the value must be exactly "true" in lower case.
bool is_hidden(std::string_view entry) {
    bool in_main_group = false;
    while (!entry.empty()) {
        std::size_t end = entry.find('\n');
        std::string_view line = entry.substr(0, end);
        // A last line without a line end uses up the rest of the text, which ends the loop.
        entry.remove_prefix(end == std::string_view::npos ? entry.size() : end + 1);
        if (line.starts_with('[')) {
            in_main_group = line == "[Desktop Entry]";
            continue;
        }
        std::size_t equals = line.find('=');
        if (!in_main_group || line.starts_with('#') || equals == std::string_view::npos)
            continue;
        // Lets "Hidden = true" match, also when the line ends in a carriage return.
        auto trim = [](std::string_view text) {
            while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
                text.remove_prefix(1);
            while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
                text.remove_suffix(1);
            return text;
        };
        if (trim(line.substr(0, equals)) == "Hidden" && trim(line.substr(equals + 1)) == "true")
            return true;
    }
    return false;
}

} // namespace

// Builds the quoted Exec value. The path /opt/a$b is first quoted as "/opt/a\$b", then
// string_value doubles the backslash to give "/opt/a\\$b"; a path with 50% in it gets 50%%.
Result<std::string> desktop_exec_value(const std::filesystem::path& program) {
    const std::string& path = program.native();
    if (!program.is_absolute())
        return fail_message(fmt::format("the program path {} is not absolute", utf8::sanitize(path)));
    if (auto valid = check_text(path, "the program path"); !valid)
        return fail(valid.error());
    std::string quoted = "\"";
    for (char ch : path) {
        // Inside double quotes these four characters are special and need a backslash.
        if (ch == '"' || ch == '`' || ch == '$' || ch == '\\')
            quoted += '\\';
        quoted += ch;
        if (ch == '%') // a field code otherwise
            quoted += '%';
    }
    quoted += '"';
    // The string escapes apply first when the entry is read, so the quoting's backslashes are escaped again.
    return string_value(quoted);
}

// The Exec value arrives fully escaped and goes in as it is; escaping it again would corrupt the
// path. The name is escaped here, so a line end in it cannot start a new key.
Result<std::string> autostart_desktop_entry(std::string_view name, const std::filesystem::path& program) {
    auto exec = desktop_exec_value(program);
    if (!exec)
        return fail(exec.error());
    if (auto valid = check_text(name, "the name"); !valid)
        return fail(valid.error());
    return fmt::format("[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name={}\n"
                       "Exec={}\n"
                       "Terminal=false\n",
                       string_value(name), *exec);
}

XdgAutostart::XdgAutostart(PathService paths, Options options)
    : m_paths(std::move(paths)), m_options(std::move(options)) {}

Result<std::filesystem::path> XdgAutostart::entry_path() const {
    auto config = m_paths.config_home();
    if (!config)
        return fail(config.error());
    // The suffix is appended as text, so a stem with dots keeps all its parts: a.b becomes
    // a.b.desktop.
    return *config / "autostart" / (m_options.file_stem + ".desktop");
}

// Checks the path that will be written, not the one that was found: the path is mapped to its
// stable form first, and stat follows links, so a stable link that leads nowhere is refused.
Result<std::filesystem::path> XdgAutostart::program() const {
    auto path =
        m_options.executable ? Result<std::filesystem::path>(*m_options.executable) : running_executable();
    if (!path)
        return path;
    if (!path->is_absolute())
        return fail_message(fmt::format("the program path {} is not absolute", shown(*path)));
    // A version directory of the per-user install goes with the next update; its stable link stays.
    std::filesystem::path stable = plugins::updater::stable_program_path(*path, m_paths);
    struct stat info {};
    if (::stat(stable.c_str(), &info) != 0)
        return fail_message(fmt::format("the program path {} does not exist", shown(stable)));
    return stable;
}

Result<bool> XdgAutostart::is_enabled() {
    auto entry = entry_path();
    if (!entry)
        return fail(entry.error());
    auto text = fs::read_file(*entry, entry_size_limit);
    if (!text) {
        int code = text.error().os_code();
        // A missing file or a missing directory on the way to it simply means that launch at login
        // is off; other read errors are reported.
        if (code == ENOENT || code == ENOTDIR)
            return false;
        return fail_at("cannot read the autostart entry", *entry, text.error());
    }
    return !is_hidden(*text);
}

// Everything that can be refused is worked out before the first write, so a bad name or program
// path leaves an existing entry as it was. The new text has no Hidden line, so enabling also turns
// a hidden entry back on.
Result<void> XdgAutostart::enable() {
    auto entry = entry_path();
    if (!entry)
        return fail(entry.error());
    auto executable = program();
    if (!executable)
        return fail(executable.error());
    auto content = autostart_desktop_entry(m_options.name, *executable);
    if (!content)
        return fail(content.error());
    if (auto created = fs::create_dir_all(entry->parent_path()); !created)
        return fail_at("cannot create the autostart directory", entry->parent_path(), created.error());
    // Replaced whole, so a session that starts meanwhile never reads half an entry.
    if (auto written = fs::write_file_atomic(*entry, *content); !written)
        return fail_at("cannot write the autostart entry", *entry, written.error());
    return {};
}

// Removing an entry that is not there counts as success, so repeated calls are harmless. The
// program path is not resolved here, so this works even after the program has been moved or
// deleted.
Result<void> XdgAutostart::disable() {
    auto entry = entry_path();
    if (!entry)
        return fail(entry.error());
    if (::unlink(entry->c_str()) != 0 && errno != ENOENT && errno != ENOTDIR)
        return fail_at("cannot remove the autostart entry", *entry, Error::from_errno(errno));
    return {};
}

} // namespace zs
