#pragma once
// How a status item's image travels over D-Bus. No GTK here, so it is tested headless.

#include "platform/services/tray/status_item.hpp"

#include <cstdint>
#include <vector>

namespace zs::gtk {

// The protocol's pixmaps are ARGB32 in network byte order: alpha, red, green, blue for each pixel.
inline std::vector<std::uint8_t> argb32_network_order(const RgbaImage& image) {
    const std::span<const std::uint8_t> rgba = image.rgba();
    std::vector<std::uint8_t> argb(rgba.size());
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        argb[i] = rgba[i + 3];
        argb[i + 1] = rgba[i];
        argb[i + 2] = rgba[i + 1];
        argb[i + 3] = rgba[i + 2];
    }
    return argb;
}
} // namespace zs::gtk
