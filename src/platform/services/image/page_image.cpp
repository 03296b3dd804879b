/*
 * Decides from the headers whether encoded image bytes may reach a decoder, and holds raw RGBA to
 * the same size bounds. decode_page_image first runs judge_encoded_image, which finds the format
 * by signature, reads the declared size with that format's parser, checks it, and for JPEG also
 * counts scans; the first failure ends the chain and the decoder is not called. The parsers keep
 * no state and test lengths before they read.
 */
#include "platform/services/image/page_image.hpp"

#include "platform/services/image/image_decoder.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <fmt/format.h>

namespace zs {

namespace {

constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Does no bounds check: the caller makes sure that at + count lies within bytes, and a count above
// 4 would shift the first bytes out. The bytes 0x01 0x02 give 0x0102, which is 258.
std::uint32_t big_endian(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i)
        value = (value << 8) | bytes[at + i];
    return value;
}

// Walks from the last byte down, so the last one ends up most significant: 0x01 0x02 gives 0x0201,
// which is 513. Bounds are the caller's duty here too.
std::uint32_t little_endian(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t i = count; i > 0; --i)
        value = (value << 8) | bytes[at + i - 1];
    return value;
}

using Size = std::pair<std::uint64_t, std::uint64_t>;

Result<Size> png_size(std::span<const std::uint8_t> bytes) {
    // The signature, then the header chunk first of all: its length, "IHDR", width and height.
    if (bytes.size() < 24 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0)
        return fail_message("the PNG image has no header");
    // The signature takes 8 bytes, the chunk's length 4 and its type 4, so the width sits at 16
    // and the height at 20, ending at the 24 bytes required above.
    return Size{big_endian(bytes, 16, 4), big_endian(bytes, 20, 4)};
}

Result<Size> jpeg_size(std::span<const std::uint8_t> bytes) {
    // Starts past the two-byte start marker. At the top of each round at must stand on a marker's
    // 0xff, or the image is refused.
    std::size_t at = 2;
    while (at + 1 < bytes.size()) {
        if (bytes[at] != 0xff)
            return fail_message("the JPEG image is malformed");
        const std::uint8_t marker = bytes[at + 1];
        at += 2;
        if (marker == 0xff) { // fill byte
            // Steps back one, so the second 0xff is read as the possible start of the marker: in
            // ff ff c0 the next round sees ff c0.
            --at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8))
            continue; // markers without a segment
        if (marker == 0xd9 || marker == 0xda)
            break; // the image ends, or its data starts, before any frame header
        if (at + 2 > bytes.size())
            break;
        const std::size_t length = big_endian(bytes, at, 2);
        // The markers c0 to cf start frames, except c4 (Huffman tables), c8 (reserved) and cc
        // (arithmetic conditioning), whose payloads hold no size.
        const bool frame =
            marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frame) {
            if (length < 7 || at + 7 > bytes.size())
                break;
            // From at come two bytes of length and one of precision, then the height at 3 and the
            // width at 5; the file has the height first, so the pair is swapped.
            return Size{big_endian(bytes, at + 5, 2), big_endian(bytes, at + 3, 2)};
        }
        if (length < 2)
            return fail_message("the JPEG image is malformed");
        // The length counts its own two bytes, so adding it lands on the next marker.
        at += length;
    }
    return fail_message("the JPEG image has no frame header");
}

// Refuses a JPEG image of more scans than a decoder should work through. Markers are found as a JPEG
// decoder finds them, skipping stray bytes and entropy-coded data, and segments by their lengths, so a
// scan hidden in a segment's payload (a thumbnail's) is not counted but none the decoder reads is missed.
Result<void> check_jpeg_scans(std::span<const std::uint8_t> bytes) {
    std::size_t scans = 0;
    std::size_t at = 2;
    while (true) {
        while (at < bytes.size() && bytes[at] != 0xff)
            ++at;
        if (at + 1 >= bytes.size())
            return {};
        const std::uint8_t marker = bytes[at + 1];
        if (marker == 0xff) { // fill byte
            ++at;
            continue;
        }
        at += 2;
        // A stuffed zero or a restart in entropy-coded data, or a marker without a segment.
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8))
            continue;
        if (marker == 0xd9)
            return {};
        if (at + 2 > bytes.size())
            return {};
        const std::size_t length = big_endian(bytes, at, 2);
        if (length < 2)
            return fail_message("the JPEG image is malformed");
        // The 64th scan passes and the 65th is refused at once, without walking the rest.
        if (marker == 0xda && ++scans > max_jpeg_scans)
            return fail_message(fmt::format("the JPEG image has more than {} scans", max_jpeg_scans));
        // After a scan's header this lands in its entropy-coded data, which the search for 0xff at
        // the top of the loop passes over.
        at += length;
    }
}

Result<Size> ico_size(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 6)
        return fail_message("the icon has no header");
    const std::size_t count = little_endian(bytes, 4, 2);
    if (count == 0 || bytes.size() < 6 + count * 16)
        return fail_message("the icon's directory is malformed");
    Size largest{0, 0};
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = 6 + i * 16;
        // A size byte of 0 means 256.
        std::uint64_t width = bytes[entry] == 0 ? 256 : bytes[entry];
        std::uint64_t height = bytes[entry + 1] == 0 ? 256 : bytes[entry + 1];
        // The image inside says its own size, and that is what a decoder goes by.
        const std::size_t offset = little_endian(bytes, entry + 12, 4);
        // An offset past the end gives an empty span, which fails both tests below, so the icon is
        // refused.
        const auto inner = offset < bytes.size() ? bytes.subspan(offset) : std::span<const std::uint8_t>{};
        if (inner.size() >= kPngSignature.size() &&
            std::equal(kPngSignature.begin(), kPngSignature.end(), inner.begin())) {
            auto png = png_size(inner);
            if (!png)
                return png;
            width = std::max(width, png->first);
            height = std::max(height, png->second);
        } else if (inner.size() >= 12) {
            // A bitmap's info header: its height counts the mask's rows as well.
            const auto bitmap_width = static_cast<std::int32_t>(little_endian(inner, 4, 4));
            const auto bitmap_height = static_cast<std::int32_t>(little_endian(inner, 8, 4));
            // A bitmap's height may be negative, for rows stored top down. Widening to 64 bits
            // before negating lets even -2147483648 become 2147483648.
            auto magnitude = [](std::int32_t value) {
                return value < 0
                           ? std::uint64_t{0} - static_cast<std::uint64_t>(static_cast<std::int64_t>(value))
                           : static_cast<std::uint64_t>(value);
            };
            width = std::max(width, magnitude(bitmap_width));
            // A 32x32 icon stores a bitmap height of 64, halved here to 32; the directory's value
            // still wins when it is larger.
            height = std::max(height, magnitude(bitmap_height) / 2);
        } else {
            return fail_message("the icon's directory is malformed");
        }
        // Width and height are maximised separately, so entries of 16x64 and 48x32 give 48x64,
        // which no entry has but which covers both.
        largest = {std::max(largest.first, width), std::max(largest.second, height)};
    }
    return largest;
}

} // namespace

Result<void> check_page_image_size(std::uint64_t width, std::uint64_t height) {
    if (width == 0 || height == 0)
        return fail_message(fmt::format("an image of {}x{} pixels has no pixels", width, height));
    // The sides are tested first, so the product is at most 8192 * 8192 and cannot overflow.
    // 8192x512 just meets the pixel bound, 8192x513 exceeds it.
    if (width > max_page_image_side || height > max_page_image_side || width * height > max_page_image_pixels)
        return fail_message(
            fmt::format("an image of {}x{} pixels is too large (at most {} pixels a side and {} "
                        "pixels in all)",
                        width, height, max_page_image_side, max_page_image_pixels));
    return {};
}

Result<PageImage> make_page_image(std::vector<std::uint8_t> rgba, std::uint64_t width, std::uint64_t height) {
    if (auto fits = check_page_image_size(width, height); !fits)
        return fail(fits.error());
    // The size check came first, so this product cannot overflow and the casts below lose nothing.
    // A 2x3 image needs exactly 24 bytes.
    if (rgba.size() != width * height * 4)
        return fail_message(fmt::format("{} bytes are not {}x{} RGBA pixels ({} bytes)", rgba.size(), width,
                                        height, width * height * 4));
    return PageImage{.rgba = std::move(rgba),
                     .width = static_cast<std::uint32_t>(width),
                     .height = static_cast<std::uint32_t>(height)};
}

std::optional<EncodedImageFormat> encoded_image_format(std::span<const std::uint8_t> bytes) {
    if (bytes.size() >= kPngSignature.size() &&
        std::equal(kPngSignature.begin(), kPngSignature.end(), bytes.begin()))
        return EncodedImageFormat::Png;
    if (bytes.size() >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff)
        return EncodedImageFormat::Jpeg;
    if (bytes.size() >= 4 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 1 && bytes[3] == 0)
        return EncodedImageFormat::Ico;
    return std::nullopt;
}

Result<std::pair<std::uint64_t, std::uint64_t>> declared_image_size(EncodedImageFormat format,
                                                                    std::span<const std::uint8_t> bytes) {
    switch (format) {
    case EncodedImageFormat::Png:
        return png_size(bytes);
    case EncodedImageFormat::Jpeg:
        return jpeg_size(bytes);
    case EncodedImageFormat::Ico:
        return ico_size(bytes);
    }
    return fail_message("not an image");
}

Result<JudgedImage> judge_encoded_image(std::span<const std::uint8_t> bytes) {
    const auto format = encoded_image_format(bytes);
    if (!format)
        return fail_message("the bytes are not a PNG, JPEG or ICO image");
    auto size = declared_image_size(*format, bytes);
    if (!size)
        return fail(size.error());
    if (auto fits = check_page_image_size(size->first, size->second); !fits)
        return fail(fits.error());
    if (*format == EncodedImageFormat::Jpeg)
        if (auto scans = check_jpeg_scans(bytes); !scans)
            return fail(scans.error());
    // Narrowing loses nothing, as both sides have passed the bound of 8192.
    return JudgedImage{.format = *format,
                       .width = static_cast<std::uint32_t>(size->first),
                       .height = static_cast<std::uint32_t>(size->second)};
}

Result<PageImage> decode_page_image(const ImageDecoder& decoder, std::span<const std::uint8_t> bytes) {
    auto judged = judge_encoded_image(bytes);
    if (!judged)
        return fail(judged.error());
    return decoder.decode(judged->format, bytes);
}

} // namespace zs
