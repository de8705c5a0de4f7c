/*
 * Checks core/texture's helpers. color_from_factor turns a linear factor into a clamped display
 * value, and glTF sampler filters and wrap modes become a nearest flag and small codes.
 * decode_texture turns PNG or JPEG bytes, recognised by their content, into top-down RGBA8. The
 * PNG inputs come from the png_bytes and rgba_png builders, so each case states its colour type,
 * bit depth and raw samples. The refusal tests expect a false result for other formats, broken
 * data, sides that are too long, and headers whose rows would need too much memory.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/texture.hpp"
#include "gltf_builder.hpp"

namespace kalvix {
namespace {

using testing::png_bytes;
using testing::rgba_png;

// Up to 0.0031308 the factor is only scaled by 12.92, so 0.002 gives 0.02584; above it a power is
// taken, and 0.5 gives 0.7353569. Negative input and NaN give 0. 1, 2 and infinity give
// 0.99999994, the largest float below 1, so these results stay under 1.
TEST(ColorFromFactor, TransferFunctionValues) {
    struct Case {
        float factor;
        float color;
    } cases[] = {
        {0.0f, 0.0f},       {-1.0f, 0.0f},       {0.002f, 0.02584f},  {0.0031308f, 0.0031308f * 12.92f},
        {0.5f, 0.7353569f}, {0.2f, 0.4845292f},  {1.0f, 0.99999994f}, {2.0f, 0.99999994f},
        {std::numeric_limits<float>::infinity(), 0.99999994f},
    };
    for (const auto& c : cases) {
        // The power function may differ in its last bit between C libraries.
        EXPECT_FLOAT_EQ(color_from_factor(c.factor), c.color) << c.factor;
    }
    // Where no power is taken the result is exact.
    EXPECT_EQ(color_from_factor(1.0f), 0.99999994f);
    EXPECT_EQ(color_from_factor(0.002f), 0.002f * 12.92f);
    EXPECT_EQ(color_from_factor(std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

// A given mag filter decides alone, so NEAREST with a LINEAR_MIPMAP_LINEAR min filter is still
// nearest. Without one, only the NEAREST-based min filters give nearest, and with neither filter
// the answer is false.
TEST(NearestFromSampler, FilterTable) {
    const std::optional<std::uint32_t> none;
    struct Case {
        std::optional<std::uint32_t> mag, min;
        bool nearest;
    } cases[] = {
        {gltf::FILTER_NEAREST, none, true},
        {gltf::FILTER_NEAREST, gltf::FILTER_LINEAR_MIPMAP_LINEAR, true},
        {gltf::FILTER_LINEAR, none, false},
        {gltf::FILTER_LINEAR, gltf::FILTER_NEAREST, false},
        {none, gltf::FILTER_NEAREST, true},
        {none, gltf::FILTER_NEAREST_MIPMAP_NEAREST, true},
        {none, gltf::FILTER_NEAREST_MIPMAP_LINEAR, true},
        {none, gltf::FILTER_LINEAR, false},
        {none, gltf::FILTER_LINEAR_MIPMAP_NEAREST, false},
        {none, gltf::FILTER_LINEAR_MIPMAP_LINEAR, false},
        {none, none, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nearest_from_sampler(c.mag, c.min), c.nearest)
            << c.mag.value_or(0) << " " << c.min.value_or(0);
    }
}

// Clamp, mirrored repeat and repeat map to 1, 2 and 3, and a default Sampler repeats on its s
// axis.
TEST(WrapCode, SamplerModes) {
    EXPECT_EQ(wrap_code(gltf::WRAP_CLAMP_TO_EDGE), 1);
    EXPECT_EQ(wrap_code(gltf::WRAP_MIRRORED_REPEAT), 2);
    EXPECT_EQ(wrap_code(gltf::WRAP_REPEAT), 3);
    EXPECT_EQ(gltf::Sampler{}.wrap_s, gltf::WRAP_REPEAT);
}

// The colour types are PNG's 6 (RGBA), 2 (RGB), 0 (grey) and 4 (grey with alpha). Each 2 x 1 image
// becomes 8 bytes of RGBA, with missing alpha set to 255 and grey copied into red, green and blue.
// 16-bit samples are big-endian, so 0x1234 keeps 0x12.
TEST(DecodeTexture, PngChannelLayoutsBecomeRgba8) {
    struct Case {
        const char* what;
        std::uint8_t color_type, bit_depth;
        std::vector<std::uint8_t> samples;
        std::vector<std::uint8_t> rgba;
    } cases[] = {
        {"rgba", 6, 8, {1, 2, 3, 4, 250, 251, 252, 253}, {1, 2, 3, 4, 250, 251, 252, 253}},
        {"rgb gets opaque alpha", 2, 8, {10, 20, 30, 40, 50, 60}, {10, 20, 30, 255, 40, 50, 60, 255}},
        {"grey copied to r, g and b", 0, 8, {7, 200}, {7, 7, 7, 255, 200, 200, 200, 255}},
        {"grey with alpha", 4, 8, {9, 128, 0, 0}, {9, 9, 9, 128, 0, 0, 0, 0}},
        {"16-bit keeps the high byte", 2, 16, {0x12, 0x34, 0xAB, 0xCD, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0x80},
         {0x12, 0xAB, 0xFF, 255, 0, 0, 0, 255}},
    };
    for (const auto& c : cases) {
        const auto image = decode_texture(png_bytes(2, 1, c.color_type, c.bit_depth, c.samples));
        ASSERT_TRUE(image) << c.what;
        EXPECT_EQ(image->width, 2u) << c.what;
        EXPECT_EQ(image->height, 1u) << c.what;
        EXPECT_EQ(image->rgba, c.rgba) << c.what;
    }
}

// A 1 x 3 image with rows 1, 2, 3 comes back in the same order, so rows are not flipped.
TEST(DecodeTexture, RowsFromTheTop) {
    const std::vector<std::uint8_t> rgba{1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3};
    const auto image = decode_texture(rgba_png(1, 3, rgba));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->rgba, rgba);
}

// 1 x 1 pixel of (200, 40, 10).
constexpr std::uint8_t SMALL_JPEG[] = {
  0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x01,
  0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x01,
  0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0xff, 0xdb, 0x00, 0x43,
  0x00, 0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x02, 0x01, 0x01, 0x01, 0x02,
  0x02, 0x02, 0x02, 0x02, 0x04, 0x03, 0x02, 0x02, 0x02, 0x02, 0x05, 0x04,
  0x04, 0x03, 0x04, 0x06, 0x05, 0x06, 0x06, 0x06, 0x05, 0x06, 0x06, 0x06,
  0x07, 0x09, 0x08, 0x06, 0x07, 0x09, 0x07, 0x06, 0x06, 0x08, 0x0b, 0x08,
  0x09, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x06, 0x08, 0x0b, 0x0c, 0x0b, 0x0a,
  0x0c, 0x09, 0x0a, 0x0a, 0x0a, 0xff, 0xdb, 0x00, 0x43, 0x01, 0x02, 0x02,
  0x02, 0x02, 0x02, 0x02, 0x05, 0x03, 0x03, 0x05, 0x0a, 0x07, 0x06, 0x07,
  0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a,
  0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a,
  0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a,
  0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a,
  0x0a, 0x0a, 0xff, 0xc0, 0x00, 0x11, 0x08, 0x00, 0x01, 0x00, 0x01, 0x03,
  0x01, 0x11, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0xff, 0xc4, 0x00,
  0x14, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0xff, 0xc4, 0x00, 0x14, 0x10,
  0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
  0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xc4, 0x00, 0x15, 0x01, 0x01, 0x01,
  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
  0x00, 0x00, 0x08, 0x09, 0xff, 0xc4, 0x00, 0x14, 0x11, 0x01, 0x00, 0x00,
  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
  0x00, 0x00, 0xff, 0xda, 0x00, 0x0c, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03,
  0x11, 0x00, 0x3f, 0x00, 0x27, 0x8a, 0xea, 0x90, 0xff, 0xd9
};

// The bytes carry no name or type, so decode_texture must tell JPEG from PNG by the data itself;
// the alpha of a JPEG pixel is 255.
TEST(DecodeTexture, JpegByContent) {
    const auto image = decode_texture(SMALL_JPEG);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 1u);
    ASSERT_EQ(image->height, 1u);
    // JPEG colour conversion is the decoder's own; allow its rounding.
    EXPECT_NEAR(image->rgba[0], 200, 3);
    EXPECT_NEAR(image->rgba[1], 40, 3);
    EXPECT_NEAR(image->rgba[2], 10, 3);
    EXPECT_EQ(image->rgba[3], 255);
}

// GIF, BMP and WebP headers must all give a false result. So must a PNG cut short by 20 bytes, a
// PNG signature followed by filler, the first 40 bytes of the JPEG and an empty input.
TEST(DecodeTexture, RefusesOtherFormatsAndBrokenData) {
    const auto png = rgba_png(1, 1, std::vector<std::uint8_t>{1, 2, 3, 4});
    const std::vector<std::uint8_t> gif{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 'D', 1, 0, ';'};
    const std::vector<std::uint8_t> bmp{'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0};
    const std::vector<std::uint8_t> webp{'R', 'I', 'F', 'F', 26, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'L'};
    const std::vector<std::uint8_t> truncated(png.begin(), png.end() - 20);
    std::vector<std::uint8_t> signature_then_garbage(64, 0xEE);
    std::copy_n(png.begin(), 8, signature_then_garbage.begin());
    const auto& garbage = signature_then_garbage;
    const std::vector<std::uint8_t> jpeg_head(SMALL_JPEG, SMALL_JPEG + 40);
    for (const std::vector<std::uint8_t>* bytes : {&gif, &bmp, &webp, &truncated, &garbage, &jpeg_head}) {
        EXPECT_FALSE(decode_texture(*bytes));
    }
    EXPECT_FALSE(decode_texture({}));
}

TEST(DecodeTexture, JpegHuffmanTableWithTooManyCodes) {
    // 16 code lengths of 255 codes each: far more symbols than any table holds.
    std::vector<std::uint8_t> jpeg{0xFF, 0xD8, 0xFF, 0xC4, 0x10, 0x13, 0x00};
    // After the 16 length counts of 0xFF come 16 x 255 = 4080 symbol bytes.
    jpeg.resize(jpeg.size() + 16, 0xFF);
    jpeg.resize(jpeg.size() + 16 * 255, 0x01);
    EXPECT_FALSE(decode_texture(jpeg));
    // Also when it hides after junk or a scan, where the decoder would still find it.
    std::vector<std::uint8_t> hidden(SMALL_JPEG, SMALL_JPEG + sizeof SMALL_JPEG - 2);
    // The table, without its leading two bytes, is appended to the JPEG with its last two bytes
    // dropped, so it comes after a complete scan.
    hidden.insert(hidden.end(), jpeg.begin() + 2, jpeg.end());
    EXPECT_FALSE(decode_texture(hidden));
}

TEST(DecodeTexture, SideLimit) {
    // Grey keeps these small; the limit applies to each side separately.
    const std::vector<std::uint8_t> wide(9000 * 16, 0x40);
    // 9000 pixels is refused whether it is the width or the height.
    EXPECT_FALSE(decode_texture(png_bytes(9000, 16, 0, 8, wide)));
    EXPECT_FALSE(decode_texture(png_bytes(16, 9000, 0, 8, wide)));
    const std::vector<std::uint8_t> edge(8192 * 2, 0x40);
    // 8192 x 2 decodes to 8192 x 2 x 4 = 65536 bytes, so the limit on each side lies between 8192
    // and 9000.
    const auto image = decode_texture(png_bytes(8192, 2, 0, 8, edge));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 8192u);
    EXPECT_EQ(image->rgba.size(), 8192u * 2 * 4);
}

TEST(DecodeTexture, AllocationLimitRefusesBeforeInflating) {
    // 8192 x 8192 RGBA at 16 bits needs more than 512 MiB of inflated rows; the header alone
    // must be enough to refuse it, whatever the (here tiny) compressed data holds.
    const std::vector<std::uint8_t> row(8192 * 8, 0);
    auto png = png_bytes(8192, 1, 6, 16, row);
    // Patch the height in IHDR (offset 20) and its CRC (offset 29).
    png[20] = 0, png[21] = 0, png[22] = 0x20, png[23] = 0;
    // Offset 20 holds the height big-endian, now 0x2000 = 8192. The CRC covers the chunk type and
    // the 13 IHDR data bytes, 17 bytes from offset 12, and the loop writes it big-endian. 8192 x
    // 8192 pixels of 8 bytes is already 512 MiB before each row's filter byte.
    const auto crc = testing::crc32(std::span(png).subspan(12, 17));
    for (int k = 0; k < 4; ++k) png[29 + k] = static_cast<std::uint8_t>(crc >> (24 - 8 * k));
    EXPECT_FALSE(decode_texture(png));
}

}  // namespace
}  // namespace kalvix
