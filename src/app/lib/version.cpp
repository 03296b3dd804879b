/*
 * Reads the name and version from the compiled-in app.json and serves the version flag from them.
 * Failures come back as results, so each caller decides what an unreadable version means.
 */
#include "app/lib/version.hpp"

#include "config/embedded_files.hpp"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string_view>

namespace app::lib {

zs::Result<ProgramVersion> program_version() {
    const auto bytes = config::embedded_file("app.json");
    if (!bytes)
        return zs::fail_message("config/app.json is not compiled in");
    // The last argument turns parse exceptions off: malformed text gives a discarded value, which
    // is not an object and fails the next check.
    const auto json = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (!json.is_object() || !json.contains("product_name") || !json["product_name"].is_string() ||
        !json.contains("version") || !json["version"].is_string())
        return zs::fail_message("config/app.json has no product_name and version");
    return ProgramVersion{json["product_name"].get<std::string>(), json["version"].get<std::string>()};
}

std::optional<int> answer_version_flag(int argc, char** argv) {
    if (argc != 2 || std::string_view(argv[1]) != "--version")
        return std::nullopt;
    const auto version = program_version();
    if (!version) {
        std::fprintf(stderr, "%s\n", version.error().message().c_str());
        return 1;
    }
    std::printf("%s %s\n", version->product_name.c_str(), version->version.c_str());
    // Output is buffered, so a failed write may show only at the flush; it then gives status 1.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace app::lib
