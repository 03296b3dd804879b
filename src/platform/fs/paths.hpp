#pragma once
// Per-user directories (XDG on Linux). Resolving never creates anything; it fails with "unknown path"
// when no home directory can be found (and the runtime directory when none is set). Safe from any thread
// (immutable after construction; user_dir reads the user-dirs file on each call).

#include "platform/core/error.hpp"
#include "platform/fs/user_dirs.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace zs {

// What path resolution reads from the process, captured once so tests can give their own.
struct PathEnvironment {
    std::optional<std::string> home = std::nullopt;            // $HOME
    std::optional<std::string> xdg_data_home = std::nullopt;   // $XDG_DATA_HOME
    std::optional<std::string> xdg_cache_home = std::nullopt;  // $XDG_CACHE_HOME
    std::optional<std::string> xdg_state_home = std::nullopt;  // $XDG_STATE_HOME
    std::optional<std::string> xdg_config_home = std::nullopt; // $XDG_CONFIG_HOME
    std::optional<std::string> passwd_home = std::nullopt;     // the user database's home for the current uid
    std::optional<std::string> tmpdir = std::nullopt;          // $TMPDIR
    std::optional<std::string> xdg_runtime_dir = std::nullopt; // $XDG_RUNTIME_DIR

    static PathEnvironment from_process();
};

class PathService {
public:
    PathService(std::string identifier, PathEnvironment environment);

    // $HOME when set and not empty, else the user database's home directory.
    Result<std::filesystem::path> home_dir() const;
    // <data home>/<identifier>; also the configuration directory.
    Result<std::filesystem::path> app_data_dir() const;
    // <cache home>/<identifier>
    Result<std::filesystem::path> app_cache_dir() const;
    // <state home>/<identifier>
    Result<std::filesystem::path> app_log_dir() const;
    // <config home> (for autostart entries)
    Result<std::filesystem::path> config_home() const;
    // ${XDG_DATA_HOME:-~/.local/share}
    Result<std::filesystem::path> data_home() const;
    // ${XDG_CACHE_HOME:-~/.cache}
    Result<std::filesystem::path> cache_home() const;
    // The entry of <config home>/user-dirs.dirs (see user_dirs.hpp), else ~/<its default name>. A file
    // that is absent counts as one that names nothing; one that cannot be read (or is larger than
    // max_user_dirs_file_bytes) fails with "cannot read <file>: <reason>".
    Result<std::filesystem::path> user_dir(UserDir dir) const;
    // $TMPDIR when it holds an absolute path, else /tmp.
    std::filesystem::path temp_dir() const;
    // $XDG_RUNTIME_DIR when it holds an absolute path; there is no fallback.
    Result<std::filesystem::path> runtime_dir() const;
    // <data home>/WebKit/<identifier>: the web engine's website data (cookies, local storage).
    Result<std::filesystem::path> webkit_data_dir() const;

    const std::string& identifier() const { return m_identifier; }

private:
    std::string m_identifier;
    PathEnvironment m_environment;
};

} // namespace zs
