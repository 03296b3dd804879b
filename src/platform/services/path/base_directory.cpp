/*
 * Translates between BaseDirectory values and their text names, and resolves a value to a path
 * string through PathService. Both name lookups scan one table, so a name and its value lead back
 * to each other. resolve_base_directory asks locate for the path, passes a failure on, and trims
 * trailing slashes from the result.
 */
#include "platform/services/path/base_directory.hpp"

#include <array>
#include <utility>

namespace zs {

namespace {

// The order here is the order base_directory_names lists. The size has to follow the rows: one too
// many does not compile, while one too few leaves a last row with an empty name.
constexpr std::array<std::pair<BaseDirectory, std::string_view>, 21> names{{
    {BaseDirectory::AppData, "app_data"},
    {BaseDirectory::AppLocalData, "app_local_data"},
    {BaseDirectory::AppConfig, "app_config"},
    {BaseDirectory::AppCache, "app_cache"},
    {BaseDirectory::AppLog, "app_log"},
    {BaseDirectory::Home, "home"},
    {BaseDirectory::Data, "data"},
    {BaseDirectory::LocalData, "local_data"},
    {BaseDirectory::Config, "config"},
    {BaseDirectory::Cache, "cache"},
    {BaseDirectory::Font, "font"},
    {BaseDirectory::Desktop, "desktop"},
    {BaseDirectory::Document, "document"},
    {BaseDirectory::Download, "download"},
    {BaseDirectory::Picture, "picture"},
    {BaseDirectory::Audio, "audio"},
    {BaseDirectory::Video, "video"},
    {BaseDirectory::Public, "public"},
    {BaseDirectory::Template, "template"},
    {BaseDirectory::Temp, "temp"},
    {BaseDirectory::Runtime, "runtime"},
}};

Result<std::filesystem::path> locate(const PathService& paths, BaseDirectory directory) {
    switch (directory) {
    // Linux keeps one data directory: no roaming copy, and the configuration lives with the data.
    case BaseDirectory::AppData:
    case BaseDirectory::AppLocalData:
    case BaseDirectory::AppConfig:
        return paths.app_data_dir();
    case BaseDirectory::AppCache:
        return paths.app_cache_dir();
    case BaseDirectory::AppLog:
        return paths.app_log_dir();
    case BaseDirectory::Home:
        return paths.home_dir();
    case BaseDirectory::Data:
    case BaseDirectory::LocalData:
        return paths.data_home();
    case BaseDirectory::Config:
        return paths.config_home();
    case BaseDirectory::Cache:
        return paths.cache_home();
    case BaseDirectory::Font: {
        // Fonts are derived from the data directory: /home/user/.local/share gives
        // /home/user/.local/share/fonts. Nothing checks here that the directory exists.
        auto data = paths.data_home();
        if (!data)
            return data;
        return *data / "fonts";
    }
    case BaseDirectory::Desktop:
        return paths.user_dir(UserDir::Desktop);
    case BaseDirectory::Document:
        return paths.user_dir(UserDir::Documents);
    case BaseDirectory::Download:
        return paths.user_dir(UserDir::Download);
    case BaseDirectory::Picture:
        return paths.user_dir(UserDir::Pictures);
    case BaseDirectory::Audio:
        return paths.user_dir(UserDir::Music);
    case BaseDirectory::Video:
        return paths.user_dir(UserDir::Videos);
    case BaseDirectory::Public:
        return paths.user_dir(UserDir::Public);
    case BaseDirectory::Template:
        return paths.user_dir(UserDir::Templates);
    case BaseDirectory::Temp:
        return paths.temp_dir();
    case BaseDirectory::Runtime:
        return paths.runtime_dir();
    }
    // Reached only by a value that matches no case above, such as a number cast to the enum.
    return fail_message("unknown directory");
}

} // namespace

std::optional<BaseDirectory> base_directory_named(std::string_view name) {
    for (const auto& [directory, known] : names)
        if (known == name)
            return directory;
    return std::nullopt;
}

// A value with no row gives an empty view, not an error, so a caller has to test for it.
std::string_view base_directory_name(BaseDirectory directory) {
    for (const auto& [known, name] : names)
        if (known == directory)
            return name;
    return {};
}

const std::string& base_directory_names() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The text starts 'app_data', 'app_local_data', with each name quoted and a comma only
    // between names.
    static const std::string all = [] {
        std::string out;
        for (const auto& [directory, name] : names)
            out += (out.empty() ? "'" : ", '") + std::string(name) + "'";
        return out;
    }();
    return all;
}

Result<std::string> resolve_base_directory(const PathService& paths, BaseDirectory directory) {
    auto located = locate(paths, directory);
    if (!located)
        return fail(located.error());
    // The trimming below stops at one character, so "/" stays the root instead of becoming empty,
    // while "/tmp//" loses both slashes and gives "/tmp".
    std::string path = located->string();
    // Variables such as TMPDIR=/tmp/ are written with a trailing slash; the answer never has one.
    while (path.size() > 1 && path.ends_with('/'))
        path.pop_back();
    return path;
}

} // namespace zs
