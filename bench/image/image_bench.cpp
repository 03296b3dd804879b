// Decoding a page's image on Linux: the time to refuse a progressive JPEG of 2048 x 2048 pixels and a
// thousand scans (26 KB), what such JPEGs cost the decoder by their number of scans, and a plain PNG of
// the largest size a page may make.

#include "platform/glib/gobject_ptr.hpp"
#include "platform/services/image/image_decoder_gtk.hpp"
#include "support/encoded_images.hpp"

#include <benchmark/benchmark.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <stdexcept>
#include <vector>

namespace {

// A 2048 x 2048 PNG of a gradient, encoded as the platform's own decoder library encodes it.
std::vector<std::uint8_t> gradient_png() {
    auto pixbuf =
        zs::gtk::GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 2048, 2048));
    guint8* pixels = gdk_pixbuf_get_pixels(pixbuf.get());
    const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
    for (int y = 0; y < 2048; ++y)
        for (int x = 0; x < 2048; ++x) {
            guint8* pixel = pixels + y * stride + x * 4;
            pixel[0] = static_cast<guint8>(x);
            pixel[1] = static_cast<guint8>(y);
            pixel[2] = static_cast<guint8>(x ^ y);
            pixel[3] = 255;
        }
    zs::gtk::GCharPtr buffer;
    gsize size = 0;
    if (!gdk_pixbuf_save_to_buffer(pixbuf.get(), buffer.out(), &size, "png", nullptr, nullptr))
        throw std::runtime_error("the PNG cannot be encoded");
    return std::vector<std::uint8_t>(buffer.get(), buffer.get() + size);
}

void BM_RefuseJpegOfThousandScans(benchmark::State& state) {
    const auto jpeg = zs::testing::progressive_jpeg(2048, 2048, 999);
    const zs::gtk::PixbufImageDecoder decoder;
    for (auto _ : state) {
        auto image = zs::decode_page_image(decoder, jpeg);
        if (image)
            state.SkipWithError("the JPEG was decoded");
        benchmark::DoNotOptimize(image);
    }
    state.counters["file_bytes"] = static_cast<double>(jpeg.size());
}
BENCHMARK(BM_RefuseJpegOfThousandScans)->Unit(benchmark::kMicrosecond);

// The decoder alone, never judged: 10 scans is a common progressive image, 64 the most a page's image may
// have, 1000 what the bound refuses.
void BM_DecodeProgressiveJpegUnjudged(benchmark::State& state) {
    const auto jpeg = zs::testing::progressive_jpeg(2048, 2048, static_cast<std::size_t>(state.range(0)) - 1);
    const zs::gtk::PixbufImageDecoder decoder;
    for (auto _ : state) {
        auto image = decoder.decode(zs::EncodedImageFormat::Jpeg, jpeg);
        if (!image)
            state.SkipWithError(image.error().message().c_str());
        benchmark::DoNotOptimize(image);
    }
    state.counters["file_bytes"] = static_cast<double>(jpeg.size());
}
BENCHMARK(BM_DecodeProgressiveJpegUnjudged)
    ->ArgName("scans")
    ->Arg(10)
    ->Arg(64)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);

void BM_DecodePng2048(benchmark::State& state) {
    const auto png = gradient_png();
    const zs::gtk::PixbufImageDecoder decoder;
    for (auto _ : state) {
        auto image = zs::decode_page_image(decoder, png);
        if (!image)
            state.SkipWithError(image.error().message().c_str());
        benchmark::DoNotOptimize(image);
    }
    state.counters["file_bytes"] = static_cast<double>(png.size());
}
BENCHMARK(BM_DecodePng2048)->Unit(benchmark::kMillisecond);

} // namespace
