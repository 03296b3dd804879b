/*
 * Turns encoded image bytes into tightly packed RGBA through a GdkPixbuf loader. decode picks the
 * loader by the given format, feeds it the bytes in one write, closes it, and checks the resulting
 * pixbuf's layout and size before rgba_of copies the pixels out. No state is kept between calls,
 * as each one makes its own loader.
 */
#include "platform/services/image/image_decoder_gtk.hpp"

#include "platform/glib/gobject_ptr.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace zs::gtk {

namespace {

const char* loader_name(EncodedImageFormat format) {
    switch (format) {
    case EncodedImageFormat::Png:
        return "png";
    case EncodedImageFormat::Jpeg:
        return "jpeg";
    case EncodedImageFormat::Ico:
        return "ico";
    }
    return "png";
}

// Straight RGBA rows without padding, whatever the pixbuf's channels and stride.
PageImage rgba_of(GdkPixbuf* pixbuf) {
    const auto width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf));
    const auto height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf));
    const auto channels = static_cast<std::size_t>(gdk_pixbuf_get_n_channels(pixbuf));
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    PageImage image{
        .rgba = std::vector<std::uint8_t>(std::size_t{width} * height * 4), .width = width, .height = height};
    std::uint8_t* out = image.rgba.data();
    for (std::uint32_t y = 0; y < height; ++y) {
        // Rows start stride bytes apart, which may exceed width * channels: 5 pixels of 3 channels
        // fill 15 bytes but can take a stride of 16.
        const guint8* pixel = pixels + y * stride;
        for (std::uint32_t x = 0; x < width; ++x, pixel += channels, out += 4) {
            out[0] = pixel[0];
            out[1] = pixel[1];
            out[2] = pixel[2];
            // With three channels pixel[3] would be the next pixel's red, or lie past the row, so
            // 255 (opaque) is written instead.
            out[3] = alpha ? pixel[3] : guint8{255};
        }
    }
    return image;
}

} // namespace

Result<PageImage> PixbufImageDecoder::decode(EncodedImageFormat format,
                                             std::span<const std::uint8_t> bytes) const {
    GErrorPtr error;
    auto loader =
        GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new_with_type(loader_name(format), error.out()));
    if (!loader)
        return fail_message(std::string("no decoder for the image: ") + (error ? error->message : ""));
    const bool written = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), error.out());
    // Closed even after a failed write, so the loader is finished with before it goes.
    GErrorPtr close_error;
    // The close gets an error of its own, since a GError must not be set over one already set; the
    // write's error is reported in preference.
    const bool closed = gdk_pixbuf_loader_close(loader.get(), close_error.out());
    if (!written || !closed) {
        const GError* reason = error ? error.get() : close_error.get();
        return fail_message(std::string("the image cannot be decoded: ") +
                            (reason ? reason->message : "its data is incomplete"));
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get()); // the loader's reference
    // rgba_of reads at least three bytes a pixel, one byte a sample, so other layouts are turned
    // away here.
    if (!pixbuf || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || gdk_pixbuf_get_n_channels(pixbuf) < 3)
        return fail_message("the image cannot be decoded");
    if (auto fits = check_page_image_size(static_cast<std::uint64_t>(gdk_pixbuf_get_width(pixbuf)),
                                          static_cast<std::uint64_t>(gdk_pixbuf_get_height(pixbuf)));
        !fits)
        return fail(fits.error());
    // The pixels are copied while the loader still holds the pixbuf; the loader and its reference
    // go when this returns.
    return rgba_of(pixbuf);
}

} // namespace zs::gtk
