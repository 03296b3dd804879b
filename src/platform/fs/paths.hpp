#pragma once
// Per-user directories (XDG on Linux). Resolving never creates anything; it fails with "unknown path"
// only when no home directory can be found. Safe from any thread (immutable after construction).

#include "platform/core/error.hpp"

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
    // <data home>/WebKit/<identifier>: the web engine's website data (cookies, local storage).
    Result<std::filesystem::path> webkit_data_dir() const;

    const std::string& identifier() const { return m_identifier; }

private:
    std::string m_identifier;
    PathEnvironment m_environment;
};

} // namespace zs
