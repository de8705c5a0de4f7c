#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "formats/image/image_decoder.hpp"
#include "ui/ico_file.hpp"
#include "ui/icon.hpp"

namespace kalvix::ui {
namespace {

std::uint32_t le16(const std::vector<std::uint8_t>& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) { return le16(b, at) | (le16(b, at + 2) << 16); }
std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
}

// Every pixel different, with one fully transparent and one half transparent pixel.
IconImage pattern(std::uint32_t size) {
    IconImage image{size, std::vector<std::uint8_t>(std::size_t{size} * size * 4)};
    for (std::size_t i = 0; i < image.rgba.size(); ++i) image.rgba[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    for (std::size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = static_cast<std::uint8_t>(1 + i % 254);
    image.rgba[3] = 0;
    if (image.rgba.size() > 7) image.rgba[7] = 128;  // a 1 x 1 image has one pixel
    return image;
}

TEST(PngFile, DecodesToTheSameRgbaAcrossSeveralStoredBlocks) {
    // 256 rows of 1025 bytes need five stored blocks.
    for (const std::uint32_t size : {1u, 3u, 256u}) {
        const IconImage image = pattern(size);
        const auto png = png_file(image);
        const auto decoded = decode_png_or_jpeg(png);
        ASSERT_TRUE(decoded) << size;
        EXPECT_EQ(decoded->width, size);
        EXPECT_EQ(decoded->height, size);
        EXPECT_EQ(decoded->rgba, image.rgba) << size;
    }
}

TEST(PngFile, ChecksumsAreTheFormatsOwn) {
    const IconImage image{1, {1, 2, 3, 4}};
    const auto png = png_file(image);
    // IEND is the last chunk; its CRC is fixed by the format.
    ASSERT_GE(png.size(), 12u);
    EXPECT_EQ(be32(png, png.size() - 4), 0xAE426082u);
    // The zlib stream ends before the IDAT CRC with the Adler-32 of 0, 1, 2, 3, 4: a = 11, b = 25.
    const std::size_t idat_end = png.size() - 12;
    EXPECT_EQ(be32(png, idat_end - 8), 0x0019000Bu);
    // The IHDR CRC over "IHDR" and its 13 bytes, as any reader checks it.
    const auto again = decode_png_or_jpeg(png);
    ASSERT_TRUE(again);
}

TEST(IcoFile, DirectoryAndImagesAsWindowsReadsThem) {
    const std::array<IconImage, 3> images{pattern(16), pattern(48), pattern(256)};
    const auto ico = ico_file(images);
    ASSERT_GE(ico.size(), 6u + 3 * 16);
    EXPECT_EQ(le16(ico, 0), 0u);
    EXPECT_EQ(le16(ico, 2), 1u);
    EXPECT_EQ(le16(ico, 4), 3u);
    std::size_t expected_offset = 6 + 3 * 16;
    for (std::size_t i = 0; i < images.size(); ++i) {
        const std::size_t entry = 6 + 16 * i;
        const std::uint32_t size = images[i].size;
        EXPECT_EQ(ico[entry], size == 256 ? 0 : size) << i;
        EXPECT_EQ(ico[entry + 1], size == 256 ? 0 : size) << i;
        EXPECT_EQ(le16(ico, entry + 4), 1u);
        EXPECT_EQ(le16(ico, entry + 6), 32u);
        const std::uint32_t length = le32(ico, entry + 8);
        const std::uint32_t offset = le32(ico, entry + 12);
        EXPECT_EQ(offset, expected_offset) << i;
        ASSERT_LE(std::size_t{offset} + length, ico.size());
        expected_offset += length;
        const std::vector<std::uint8_t> body(ico.begin() + offset, ico.begin() + offset + length);
        if (size == 256) {
            EXPECT_EQ(png_file(images[i]), body);
            continue;
        }
        // A bitmap header with the height doubled for the mask, BGRA rows from the bottom, then
        // the mask rows padded to four bytes, a set bit for each fully transparent pixel.
        const std::size_t mask_stride = (size + 31) / 32 * 4;
        ASSERT_EQ(body.size(), 40 + std::size_t{size} * size * 4 + mask_stride * size) << i;
        EXPECT_EQ(le32(body, 0), 40u);
        EXPECT_EQ(le32(body, 4), size);
        EXPECT_EQ(le32(body, 8), size * 2);
        EXPECT_EQ(le16(body, 14), 32u);
        EXPECT_EQ(le32(body, 16), 0u);
        const std::size_t top_row = 40 + std::size_t{size - 1} * size * 4;
        const auto& rgba = images[i].rgba;
        EXPECT_EQ(body[top_row + 0], rgba[2]);
        EXPECT_EQ(body[top_row + 1], rgba[1]);
        EXPECT_EQ(body[top_row + 2], rgba[0]);
        EXPECT_EQ(body[top_row + 3], rgba[3]);
        const std::size_t bottom_pixel = 40 + 4 * 5;  // the bottom row's sixth pixel
        const std::size_t source = (std::size_t{size - 1} * size + 5) * 4;
        EXPECT_EQ(body[bottom_pixel + 0], rgba[source + 2]);
        EXPECT_EQ(body[bottom_pixel + 3], rgba[source + 3]);
        const std::size_t mask = 40 + std::size_t{size} * size * 4;
        const std::size_t top_mask = mask + mask_stride * (size - 1);
        EXPECT_EQ(body[top_mask], 0x80) << "only the top-left pixel is fully transparent";
        for (std::size_t m = mask; m < top_mask; ++m) ASSERT_EQ(body[m], 0) << i;
    }
    EXPECT_EQ(expected_offset, ico.size());
}

}  // namespace
}  // namespace kalvix::ui
