#pragma once
// The directories a page may ask the path service for, by name, and where each is on this system (see
// PathService for the Linux layout). Safe from any thread.

#include "platform/core/error.hpp"
#include "platform/fs/paths.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace zs {

enum class BaseDirectory {
    AppData,
    AppLocalData,
    AppConfig,
    AppCache,
    AppLog,
    Home,
    Data,
    LocalData,
    Config,
    Cache,
    Font,
    Desktop,
    Document,
    Download,
    Picture,
    Audio,
    Video,
    Public,
    Template,
    Temp,
    Runtime,
};

// The directory a page names "app_data", "home", ...; none for any other name.
std::optional<BaseDirectory> base_directory_named(std::string_view name);
std::string_view base_directory_name(BaseDirectory directory);
// Every name in the order of the enumeration, quoted and separated by commas, for messages.
const std::string& base_directory_names();

// Where the directory is, without a trailing slash. Nothing is created or looked at, but the user-dirs
// file for the user's named directories.
Result<std::string> resolve_base_directory(const PathService& paths, BaseDirectory directory);

} // namespace zs
