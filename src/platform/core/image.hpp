#pragma once

#include <cstdint>
#include <span>

namespace zs {

// A view of RGBA pixels (8 bits each of red, green, blue, alpha) that live elsewhere, usually in the
// program's read-only data.
struct ImageView {
    std::span<const std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    // The pixels describe exactly width x height RGBA pixels.
    bool valid() const {
        return rgba.size() % 4 == 0 && rgba.size() / 4 == static_cast<std::size_t>(width) * height;
    }
};

} // namespace zs
