#pragma once
// Screen positions and sizes, below the windows and the web views that both measure in them, and the
// page's forms of them.

#include <cstdint>
#include <nlohmann/json.hpp>

namespace zs {

// Screen positions and sizes in physical (device) pixels.
struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const PhysicalPosition&) const = default;
};
struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PhysicalSize&) const = default;
};

nlohmann::json position_json(const PhysicalPosition& position);
nlohmann::json size_json(const PhysicalSize& size);

} // namespace zs
