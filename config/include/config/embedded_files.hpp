#pragma once
// The configuration files compiled into the program as read-only data, by their path under config/
// ("app.json", "permissions/shell.json", "icons/icon.rgba" ...). Safe from any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace app::config {

struct EmbeddedFile {
    std::string_view name;
    std::span<const std::uint8_t> bytes;
};

// Every embedded file, ordered by name.
std::span<const EmbeddedFile> embedded_files();

// One file's bytes, or nothing when no file of that name was compiled in.
std::optional<std::span<const std::uint8_t>> embedded_file(std::string_view name);

} // namespace app::config
