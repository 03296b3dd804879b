#include "support/encoded_images.hpp"

#include <bit>
#include <initializer_list>

namespace zs::testing {

namespace {

// Entropy-coded bits, first bit highest, with a 0 stuffed after every 0xff byte.
class BitWriter {
public:
    explicit BitWriter(std::vector<std::uint8_t>& out) : m_out(out) {}
    void put(std::uint32_t bits, int count) {
        for (int i = count - 1; i >= 0; --i) {
            const std::uint32_t bit = (bits >> i) & 1u;
            m_byte = static_cast<std::uint8_t>((static_cast<std::uint32_t>(m_byte) << 1) | bit);
            if (++m_filled == 8)
                flush_byte();
        }
    }
    // Pads the last byte with 1 bits, as decoders expect.
    void finish() {
        while (m_filled != 0)
            put(1, 1);
    }

private:
    void flush_byte() {
        m_out.push_back(m_byte);
        if (m_byte == 0xff)
            m_out.push_back(0);
        m_byte = 0;
        m_filled = 0;
    }
    std::vector<std::uint8_t>& m_out;
    std::uint8_t m_byte = 0;
    int m_filled = 0;
};

void segment(std::vector<std::uint8_t>& out, std::uint8_t marker, std::initializer_list<std::uint8_t> body) {
    const std::size_t length = body.size() + 2;
    out.insert(out.end(),
               {0xff, marker, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
    out.insert(out.end(), body);
}

} // namespace

std::vector<std::uint8_t> png_header(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
                                    0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    for (std::uint32_t value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    return bytes;
}

std::vector<std::uint8_t> progressive_jpeg(std::uint16_t width, std::uint16_t height, std::size_t ac_scans) {
    std::vector<std::uint8_t> out{0xff, 0xd8};
    // Quantisation table 0, all ones.
    out.insert(out.end(), {0xff, 0xdb, 0, 67, 0});
    out.insert(out.end(), 64, 1);
    segment(out, 0xc2,
            {8, static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height),
             static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width), 1, 1, 0x11, 0});
    // DC table: one code, "0", for a difference of 0. AC table: the end-of-band runs EOB0 to EOB14 as the
    // 4-bit codes 0000 to 1110.
    segment(out, 0xc4, {0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    out.insert(out.end(),
               {0xff, 0xc4, 0, 2 + 1 + 16 + 15, 0x10, 0, 0, 0, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    for (std::uint8_t run = 0; run < 15; ++run)
        out.push_back(static_cast<std::uint8_t>(run << 4));

    const std::size_t blocks = std::size_t{width} / 8 * (height / 8);
    segment(out, 0xda, {1, 1, 0x00, 0, 0, 0}); // DC, first pass
    {
        BitWriter bits(out);
        for (std::size_t block = 0; block < blocks; ++block)
            bits.put(0, 1);
        bits.finish();
    }
    for (std::size_t scan = 0; scan < ac_scans; ++scan) {
        segment(out, 0xda, {1, 1, 0x00, 1, 63, 0}); // AC 1 to 63, first pass
        BitWriter bits(out);
        for (std::size_t left = blocks; left > 0;) {
            // EOBn covers 2^n blocks plus the n bits that follow it.
            const std::size_t run = left < 32767 ? left : 32767;
            const int n = static_cast<int>(std::bit_width(run)) - 1;
            bits.put(static_cast<std::uint32_t>(n), 4);
            bits.put(static_cast<std::uint32_t>(run - (std::size_t{1} << n)), n);
            left -= run;
        }
        bits.finish();
    }
    out.insert(out.end(), {0xff, 0xd9});
    return out;
}

} // namespace zs::testing
