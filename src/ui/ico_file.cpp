/*
 * Builds Windows icon files in memory from IconImage pixels. ico_file first turns each image into
 * a body: a PNG from png_file for images of PNG_SIZE and above, or otherwise a bottom-up BGRA
 * bitmap with its AND mask from icon_bitmap. It then writes the 6-byte header, one 16-byte
 * directory entry per image with that body's size and offset, and the bodies in the same order.
 * png_file writes the signature and the IHDR, IDAT and IEND chunks, each closed by crc32. Its rows
 * go through zlib_stored, which wraps them in uncompressed deflate blocks ended by adler32. Values
 * are little-endian except inside the PNG, which uses put32_big.
 */
#include "ui/ico_file.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace kalvix::ui {

namespace {

// Images this large have no room in the directory's one-byte sizes and go in as PNG.
constexpr std::uint32_t PNG_SIZE = 256;
// The most one stored deflate block holds.
constexpr std::size_t STORED_BLOCK = 65535;

// Writes the low 16 bits little-endian and drops any higher bits: 0x1234 gives 0x34, then 0x12.
void put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}
// Big-endian, as PNG chunk lengths, IHDR fields, CRCs and the zlib checksum trailer require.
void put32_big(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Table-driven CRC-32 as PNG chunks use it: the table is built at compile time with one entry per
// byte value, and the register starts and ends inverted.
std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
    static constexpr auto TABLE = [] {
        std::array<std::uint32_t, 256> table{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
        return table;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (const std::uint8_t byte : bytes) c = TABLE[(c ^ byte) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Adler-32, the checksum that ends a zlib stream. a sums the bytes plus one and b sums the running
// values of a, both modulo 65521, with b in the high half. Empty input gives 1.
std::uint32_t adler32(std::span<const std::uint8_t> bytes) {
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const std::uint8_t byte : bytes) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

// The length covers the data only, and the CRC covers type and data but not the length, which is
// why it is taken from start, just past the length.
void put_chunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data) {
    put32_big(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    put32_big(out, crc32(std::span(out).subspan(start)));
}

// The zlib stream of the bytes in stored blocks: no compression, so no compressor to trust.
std::vector<std::uint8_t> zlib_stored(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> out{0x78, 0x01};
    std::size_t at = 0;
    // A do-while, so empty input still yields one final block of length 0. For example, 70000
    // bytes give blocks of 65535 and 4465, and only the second is marked final.
    do {
        const std::size_t length = std::min(STORED_BLOCK, bytes.size() - at);
        // Bit 0 of the block header marks the last block, and the type bits stay zero for a stored
        // block.
        out.push_back(at + length == bytes.size() ? 1 : 0);
        put16(out, static_cast<std::uint32_t>(length));
        // A stored block repeats its length as the ones' complement, so a length of 5 is followed
        // by 0xFFFA.
        put16(out, static_cast<std::uint32_t>(~length & 0xFFFF));
        out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                   bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    } while (at < bytes.size());
    // The checksum covers the uncompressed bytes, not the block headers.
    put32_big(out, adler32(bytes));
    return out;
}

// A 32-bit bitmap as an icon wants it: BGRA rows from the bottom, the height doubled for the
// AND mask that follows, which marks the fully transparent pixels.
std::vector<std::uint8_t> icon_bitmap(const IconImage& image) {
    const std::uint32_t size = image.size;
    std::vector<std::uint8_t> out;
    // A 40-byte bitmap info header: its own size, then width and height.
    put32(out, 40);
    put32(out, size);
    // The height counts colour rows and mask rows together, so a 32-pixel image is written as 64.
    put32(out, size * 2);
    put16(out, 1);
    put16(out, 32);
    for (int i = 0; i < 6; ++i) put32(out, 0);  // BI_RGB, sizes, resolutions and palette unused
    // row-- > 0 walks from size-1 down to 0 without unsigned wrap, giving the bottom-up row order.
    for (std::uint32_t row = size; row-- > 0;) {
        for (std::uint32_t column = 0; column < size; ++column) {
            const std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(row) * size + column) * 4];
            // RGBA becomes BGRA, and alpha stays straight.
            out.insert(out.end(), {p[2], p[1], p[0], p[3]});
        }
    }
    // Mask rows hold 1 bit a pixel, padded to 4-byte multiples: 16 pixels take 4 bytes and 48
    // pixels take 8.
    const std::uint32_t mask_stride = (size + 31) / 32 * 4;
    for (std::uint32_t row = size; row-- > 0;) {
        std::vector<std::uint8_t> mask(mask_stride, 0);
        for (std::uint32_t column = 0; column < size; ++column) {
            if (image.rgba[(static_cast<std::size_t>(row) * size + column) * 4 + 3] == 0) {
                // The most significant bit is the leftmost pixel, and a set bit marks a pixel
                // whose alpha is 0.
                mask[column / 8] |= static_cast<std::uint8_t>(0x80 >> (column % 8));
            }
        }
        out.insert(out.end(), mask.begin(), mask.end());
    }
    return out;
}

}  // namespace

std::vector<std::uint8_t> png_file(const IconImage& image) {
    std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    put32_big(header, image.size);
    put32_big(header, image.size);
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter, no interlace
    put_chunk(out, "IHDR", header);
    // Each row behind its filter byte 0 (none).
    const std::size_t stride = static_cast<std::size_t>(image.size) * 4;
    std::vector<std::uint8_t> rows;
    // One filter byte plus the pixels per row: a 2 x 2 image needs 2 x (8 + 1) = 18 bytes.
    rows.reserve((stride + 1) * image.size);
    for (std::uint32_t row = 0; row < image.size; ++row) {
        rows.push_back(0);
        const auto begin = image.rgba.begin() + static_cast<std::ptrdiff_t>(row * stride);
        rows.insert(rows.end(), begin, begin + static_cast<std::ptrdiff_t>(stride));
    }
    // The whole zlib stream goes into a single IDAT chunk.
    put_chunk(out, "IDAT", zlib_stored(rows));
    put_chunk(out, "IEND", {});
    return out;
}

std::vector<std::uint8_t> ico_file(std::span<const IconImage> images) {
    std::vector<std::vector<std::uint8_t>> bodies;
    for (const IconImage& image : images) {
        // The bodies are built first, because each directory entry needs its body's size and
        // offset.
        bodies.push_back(image.size >= PNG_SIZE ? png_file(image) : icon_bitmap(image));
    }
    std::vector<std::uint8_t> out;
    put16(out, 0);
    put16(out, 1);  // icon, not cursor
    put16(out, static_cast<std::uint32_t>(images.size()));
    // Bodies start after the 6-byte header and the 16-byte entries, so with three images the first
    // body is at 54.
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        // A size of 256 is written as 0.
        const auto side = static_cast<std::uint8_t>(images[i].size >= PNG_SIZE ? 0 : images[i].size);
        // Width and height, then no palette colours and a reserved zero byte.
        out.insert(out.end(), {side, side, 0, 0});
        put16(out, 1);   // planes
        put16(out, 32);  // bits per pixel
        // The body's size, then its offset from the file start. Each offset adds up the sizes of
        // the bodies before it.
        put32(out, static_cast<std::uint32_t>(bodies[i].size()));
        put32(out, offset);
        offset += static_cast<std::uint32_t>(bodies[i].size());
    }
    for (const auto& body : bodies) out.insert(out.end(), body.begin(), body.end());
    return out;
}

}  // namespace kalvix::ui
