/*
 * Tells how a copy of the program was installed from where its executable lies: "user" below the
 * package's versions directory in the user's data home, "deb" below /usr, "dev" anywhere else. The
 * paths are compared as text, without asking the disk whether they exist.
 */
#include "platform/services/app/bundle_type.hpp"

#include <filesystem>
#include <system_error>

namespace zs {

namespace {

// Whether `path` lies strictly below `directory`, compared by whole components.
bool below(const std::filesystem::path& path, const std::filesystem::path& directory) {
    // For /usr and /usr/bin/x the directory runs out while "bin" is left, so the path is below it.
    // /usr itself has nothing left, and /usrlocal/x differs at its second component: neither is
    // below.
    auto [end, inside] = std::mismatch(directory.begin(), directory.end(), path.begin(), path.end());
    return end == directory.end() && inside != path.end();
}

std::optional<std::filesystem::path> data_home(const PathEnvironment& environment) {
    // As the path service has it: an XDG variable counts only when it holds an absolute path.
    if (environment.xdg_data_home && std::filesystem::path(*environment.xdg_data_home).is_absolute())
        return std::filesystem::path(*environment.xdg_data_home);
    // An empty HOME counts as unset, and the passwd entry's directory is used instead.
    const auto& home =
        environment.home && !environment.home->empty() ? environment.home : environment.passwd_home;
    if (!home || home->empty())
        return std::nullopt;
    return std::filesystem::path(*home) / ".local" / "share";
}

} // namespace

std::string bundle_type(std::string_view executable, const PathEnvironment& environment,
                        std::string_view package) {
    // Normalised first, so that "/usr/../opt/x" is judged as /opt/x and gives "dev", not "deb".
    const std::filesystem::path path = std::filesystem::path(executable).lexically_normal();
    // Checked before /usr, so a data home that itself lies below /usr still gives "user".
    if (auto data = data_home(environment); data && !package.empty())
        if (below(path, (*data / std::string(package) / "versions").lexically_normal()))
            return "user";
    if (below(path, "/usr"))
        return "deb";
    return "dev";
}

std::string running_executable() {
    // Passing the error code keeps a failed read from throwing. The empty path that results is
    // below no directory, so bundle_type calls it "dev".
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

} // namespace zs
