#pragma once
// An image a page made (from RGBA pixels, encoded bytes or a file), kept in the page's resource table, and
// the bounds every such image keeps: a page can make the program hold only so many pixels at once.

#include "platform/core/error.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace zs {

// The longest side, and the most pixels, of an image a page makes (2048 x 2048: 16 MiB of RGBA).
inline constexpr std::uint32_t max_page_image_side = 8192;
inline constexpr std::uint64_t max_page_image_pixels = std::uint64_t{2048} * 2048;
// The largest image file a page may name.
inline constexpr std::uint64_t max_page_image_file_bytes = std::uint64_t{16} << 20;
// The most scans a JPEG image may have. Decoding costs about one pass over the pixels a scan, and the
// encoders in use write at most a few dozen (ten is the common progressive script); a small file of
// thousands of scans would otherwise keep a decoder busy for minutes.
inline constexpr std::size_t max_jpeg_scans = 64;

struct PageImage {
    std::vector<std::uint8_t> rgba; // width x height RGBA pixels, row by row, not premultiplied
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Why an image of width x height may not be made, or nothing when it may.
Result<void> check_page_image_size(std::uint64_t width, std::uint64_t height);
// The image of `rgba`, which must be exactly width x height pixels within the bounds.
Result<PageImage> make_page_image(std::vector<std::uint8_t> rgba, std::uint64_t width, std::uint64_t height);

enum class EncodedImageFormat { Png, Jpeg, Ico };

// The format the bytes begin as, told by their signature only.
std::optional<EncodedImageFormat> encoded_image_format(std::span<const std::uint8_t> bytes);
// The largest width and height the encoded image declares (for an icon, its largest entry), read from its
// headers before anything is decoded, or why the headers cannot be read.
Result<std::pair<std::uint64_t, std::uint64_t>> declared_image_size(EncodedImageFormat format,
                                                                    std::span<const std::uint8_t> bytes);

// Encoded bytes judged fit to decode: their format and the size their headers declare, within the bounds.
struct JudgedImage {
    EncodedImageFormat format = EncodedImageFormat::Png;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // The bytes of RGBA pixels the image decodes to.
    std::uint64_t rgba_bytes() const { return std::uint64_t{width} * height * 4; }
};
// What the bytes are, or why no decoder may see them: not a PNG, JPEG or ICO image, headers that cannot be
// read, a declared size out of bounds, or a JPEG image of more than max_jpeg_scans scans.
Result<JudgedImage> judge_encoded_image(std::span<const std::uint8_t> bytes);

} // namespace zs
