/*
 * Works out where the program's directories lie, from a snapshot of environment variables and the
 * user database. PathEnvironment holds the raw values and PathService turns them into paths on
 * each call, mostly through under_base, which prefers an absolute XDG variable and otherwise
 * builds on home_dir. Nothing here creates a directory or checks that one exists; user_dir alone
 * reads a file.
 */
#include "platform/fs/paths.hpp"

#include "platform/fs/fs.hpp"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace zs {

namespace {

// A variable that is set but empty comes back as an empty string, not as nullopt; the users of
// these values treat both as unset.
std::optional<std::string> env(const char* name) {
    if (const char* value = std::getenv(name))
        return std::string(value);
    return std::nullopt;
}

// Yields nullopt when the lookup fails, the user has no entry or the entry names no home.
std::optional<std::string> user_database_home() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may return -1 when there is no fixed limit, so 16384 bytes stand in. The strings in
    // `entry` point into this buffer, which is why the result is copied out before returning.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir || found->pw_dir[0] == '\0')
        return std::nullopt;
    return std::string(found->pw_dir);
}

// A directory variable (XDG_*, TMPDIR) counts only when it holds an absolute path.
std::optional<std::filesystem::path> xdg(const std::optional<std::string>& value) {
    if (value && !value->empty() && (*value)[0] == '/')
        return std::filesystem::path(*value);
    return std::nullopt;
}

} // namespace

// Values are read once here, so later changes to the environment do not reach a PathService built
// from the result.
PathEnvironment PathEnvironment::from_process() {
    return PathEnvironment{
        .home = env("HOME"),
        .xdg_data_home = env("XDG_DATA_HOME"),
        .xdg_cache_home = env("XDG_CACHE_HOME"),
        .xdg_state_home = env("XDG_STATE_HOME"),
        .xdg_config_home = env("XDG_CONFIG_HOME"),
        .passwd_home = user_database_home(),
        .tmpdir = env("TMPDIR"),
        .xdg_runtime_dir = env("XDG_RUNTIME_DIR"),
    };
}

PathService::PathService(std::string identifier, PathEnvironment environment)
    : m_identifier(std::move(identifier)), m_environment(std::move(environment)) {}

// An empty HOME counts as unset, and the user database is asked next.
Result<std::filesystem::path> PathService::home_dir() const {
    if (m_environment.home && !m_environment.home->empty())
        return std::filesystem::path(*m_environment.home);
    if (m_environment.passwd_home && !m_environment.passwd_home->empty())
        return std::filesystem::path(*m_environment.passwd_home);
    return fail(Error::unknown_path());
}

namespace {
// <XDG variable, else home/fallback>/<leaf...>
Result<std::filesystem::path> under_base(const PathService& paths, const std::optional<std::string>& variable,
                                         const char* fallback, std::filesystem::path leaf) {
    // With the leaf "app" and the fallback ".cache", a variable of "/x" gives "/x/app". If it is
    // unset or relative, such as "x", a home of "/home/u" gives "/home/u/.cache/app". Home is
    // looked up only in that second case, so a missing home does no harm when the variable is
    // usable.
    std::filesystem::path dir;
    if (auto from_variable = xdg(variable)) {
        dir = *from_variable;
    } else {
        auto home = paths.home_dir();
        if (!home)
            return fail(home.error());
        dir = *home / fallback;
    }
    // Appending an empty path would add a trailing separator.
    return leaf.empty() ? dir : dir / leaf;
}
} // namespace

Result<std::filesystem::path> PathService::app_data_dir() const {
    return under_base(*this, m_environment.xdg_data_home, ".local/share", m_identifier);
}

Result<std::filesystem::path> PathService::app_cache_dir() const {
    return under_base(*this, m_environment.xdg_cache_home, ".cache", m_identifier);
}

Result<std::filesystem::path> PathService::app_log_dir() const {
    return under_base(*this, m_environment.xdg_state_home, ".local/state", m_identifier);
}

Result<std::filesystem::path> PathService::config_home() const {
    return under_base(*this, m_environment.xdg_config_home, ".config", {});
}

Result<std::filesystem::path> PathService::data_home() const {
    return under_base(*this, m_environment.xdg_data_home, ".local/share", {});
}

Result<std::filesystem::path> PathService::cache_home() const {
    return under_base(*this, m_environment.xdg_cache_home, ".cache", {});
}

// Prefers the entry in user-dirs.dirs and otherwise uses the default name under home.
Result<std::filesystem::path> PathService::user_dir(UserDir dir) const {
    std::optional<UserDirEntry> entry;
    // Without a config home there is no file, and no home to fall back on either: home_dir() says so below.
    if (auto config = config_home()) {
        const std::filesystem::path file = *config / "user-dirs.dirs";
        // A file that does not exist just means defaults. Other failures, including a file over
        // the size limit, are reported rather than hidden behind a default path.
        auto text = fs::read_file(file, max_user_dirs_file_bytes);
        if (text) {
            UserDirEntries entries = parse_user_dirs(*text);
            if (auto found = entries.find(dir); found != entries.end())
                entry = std::move(found->second);
        } else if (text.error().os_code() != ENOENT && text.error().os_code() != ENOTDIR) {
            return fail_message("cannot read " + file.string() + ": " + text.error().message());
        }
    }
    // An entry outside home is complete in itself, so it works even when no home is known.
    if (entry && !entry->under_home)
        return std::filesystem::path(entry->path);
    auto home = home_dir();
    if (!home)
        return fail(home.error());
    const std::string_view leaf = entry ? std::string_view(entry->path) : default_user_dir_name(dir);
    // An empty leaf means home itself; joining it would add a trailing separator.
    return leaf.empty() ? *home : *home / leaf;
}

std::filesystem::path PathService::temp_dir() const {
    return xdg(m_environment.tmpdir).value_or("/tmp");
}

// Unlike temp_dir, this has no fallback: an unset or relative variable is an error.
Result<std::filesystem::path> PathService::runtime_dir() const {
    if (auto dir = xdg(m_environment.xdg_runtime_dir))
        return *dir;
    return fail_message("unknown path: XDG_RUNTIME_DIR is not set to an absolute path");
}

// The identifier goes below a "WebKit" directory, so this differs from app_data_dir:
// "/home/u/.local/share/WebKit/app" against "/home/u/.local/share/app".
Result<std::filesystem::path> PathService::webkit_data_dir() const {
    return under_base(*this, m_environment.xdg_data_home, ".local/share",
                      std::filesystem::path("WebKit") / m_identifier);
}

} // namespace zs
