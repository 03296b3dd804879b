#pragma once
// Decoding the PNG, JPEG and ICO images pages send or name. A backend that can decode provides the
// service, safe from any thread (pages' images are decoded on the task pool); the bytes are judged
// (judge_encoded_image) before the decoder sees them, so no image the page makes can exceed the bounds of
// page_image.hpp, in size or in scans, not even while it is being decoded.

#include "platform/services/image/page_image.hpp"

#include <span>
#include <string_view>

namespace zs {

class ImageDecoder {
public:
    static constexpr std::string_view service_name = "image decoder";

    virtual ~ImageDecoder() = default;

    // The pixels of `bytes`, which begin as `format` and declare a size within the bounds; fails for bytes
    // that do not decode, or that decode to another size than declared.
    virtual Result<PageImage> decode(EncodedImageFormat format,
                                     std::span<const std::uint8_t> bytes) const = 0;
};

// The pixels of a PNG, JPEG or ICO image, or why there are none: not one of these formats, headers that
// cannot be read, a declared size out of bounds, or data that does not decode.
Result<PageImage> decode_page_image(const ImageDecoder& decoder, std::span<const std::uint8_t> bytes);

} // namespace zs
