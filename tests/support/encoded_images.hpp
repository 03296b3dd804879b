#pragma once
// Encoded images made byte by byte, for tests of what judges and decodes them.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zs::testing {

// The start of a PNG image: its signature and the beginning of a header that declares width x height.
std::vector<std::uint8_t> png_header(std::uint32_t width, std::uint32_t height);

// A progressive grey JPEG (no encoder needed): one DC scan, then `ac_scans` scans of all AC coefficients,
// each of them the same run of empty blocks. A decoder accepts every scan, and one that shows the image
// as it arrives redraws it after each: the cost grows with the scans while the file stays tiny. `width`
// and `height` are multiples of 8, at most 65535.
std::vector<std::uint8_t> progressive_jpeg(std::uint16_t width, std::uint16_t height, std::size_t ac_scans);

} // namespace zs::testing
