#pragma once
// The image decoder on Linux: the GdkPixbuf loader of the one format the bytes were judged to be, never
// one chosen by the bytes themselves. Safe from any thread.

#include "platform/services/image/image_decoder.hpp"

namespace zs::gtk {

class PixbufImageDecoder final : public ImageDecoder {
public:
    Result<PageImage> decode(EncodedImageFormat format, std::span<const std::uint8_t> bytes) const override;
};

} // namespace zs::gtk
