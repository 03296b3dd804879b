#pragma once
// The image decoder on Linux: the GdkPixbuf loader of the one format the bytes were judged to be, never
// one chosen by the bytes themselves. Safe from any thread: pages' images are decoded on the task pool.

#include "platform/services/image/image_decoder.hpp"

namespace zs::gtk {

class PixbufImageDecoder final : public ImageDecoder {
public:
    Result<PageImage> decode(EncodedImageFormat format, std::span<const std::uint8_t> bytes) const override;
};

} // namespace zs::gtk
