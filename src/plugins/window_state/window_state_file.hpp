#pragma once
// The window-state file: one JSON object whose members are window labels, each holding what was saved of
// that window, by kind: "x", "y" (the outer position), "width", "height" (the inner size), in physical
// pixels, and "maximized", "visible", "decorated", "fullscreen". A member of a kind not saved is absent;
// members it does not know are ignored. The file is read as hostile: bounded in size and depth.

#include "platform/core/error.hpp"
#include "platform/services/window/window_service.hpp"

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zs::plugins::window_state {

inline constexpr std::size_t max_file_bytes = 4 * 1024 * 1024;

struct SavedWindow {
    std::optional<PhysicalPosition> position;
    std::optional<PhysicalSize> size;
    std::optional<bool> maximized;
    std::optional<bool> visible;
    std::optional<bool> decorated;
    std::optional<bool> fullscreen;
    bool operator==(const SavedWindow&) const = default;
};

using SavedWindows = std::map<std::string, SavedWindow, std::less<>>;

// The windows the text holds, or what is wrong with it.
Result<SavedWindows> parse_state_text(std::string_view text);
std::string state_text(const SavedWindows& windows);

// The file's windows; none when there is no file. A file that is not a regular file, is larger than
// max_file_bytes or is not of the form above fails with a message naming the path.
Result<SavedWindows> read_state_file(const std::filesystem::path& path);

} // namespace zs::plugins::window_state
