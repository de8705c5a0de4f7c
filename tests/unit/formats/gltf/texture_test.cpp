#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "formats/gltf/texture.hpp"
#include "support/gltf_builder.hpp"

namespace kalvix {
namespace {

using testing::png_bytes;
using testing::rgba_png;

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

TEST(WrapCode, SamplerModes) {
    EXPECT_EQ(wrap_code(gltf::WRAP_CLAMP_TO_EDGE), 1);
    EXPECT_EQ(wrap_code(gltf::WRAP_MIRRORED_REPEAT), 2);
    EXPECT_EQ(wrap_code(gltf::WRAP_REPEAT), 3);
    EXPECT_EQ(gltf::Sampler{}.wrap_s, gltf::WRAP_REPEAT);
}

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
    jpeg.resize(jpeg.size() + 16, 0xFF);
    jpeg.resize(jpeg.size() + 16 * 255, 0x01);
    EXPECT_FALSE(decode_texture(jpeg));
    // Also when it hides after junk or a scan, where the decoder would still find it.
    std::vector<std::uint8_t> hidden(SMALL_JPEG, SMALL_JPEG + sizeof SMALL_JPEG - 2);
    hidden.insert(hidden.end(), jpeg.begin() + 2, jpeg.end());
    EXPECT_FALSE(decode_texture(hidden));
}

// A JPEG of one or three components (sampling 1x1) with one quantisation table of ones and the
// shortest Huffman tables there are: a one-bit code for DC difference 0 and a one-bit code for
// the AC symbol given, so all-zero data decodes as flat blocks.
struct JpegBuilder {
    std::vector<std::uint8_t> bytes{0xFF, 0xD8};

    void segment(std::uint8_t marker, std::initializer_list<std::uint8_t> body) {
        bytes.insert(bytes.end(), {0xFF, marker, 0, static_cast<std::uint8_t>(body.size() + 2)});
        bytes.insert(bytes.end(), body);
    }
    JpegBuilder(bool progressive, std::uint16_t side, std::uint8_t components, std::uint8_t ac_symbol = 0) {
        bytes.insert(bytes.end(), {0xFF, 0xDB, 0, 67, 0});
        bytes.resize(bytes.size() + 64, 1);
        segment(0xC4, {0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00});
        segment(0xC4, {0x10, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ac_symbol});
        const auto hi = static_cast<std::uint8_t>(side >> 8), lo = static_cast<std::uint8_t>(side);
        if (components == 1) {
            segment(progressive ? 0xC2 : 0xC0, {8, hi, lo, hi, lo, 1, 1, 0x11, 0});
        } else {
            segment(progressive ? 0xC2 : 0xC0, {8, hi, lo, hi, lo, 3, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0});
        }
    }
    // A scan of component 1 with the given spectral range and approximation, then its data.
    void scan(std::uint8_t start, std::uint8_t end, std::uint8_t approximation, std::initializer_list<std::uint8_t> data) {
        segment(0xDA, {1, 1, 0x00, start, end, approximation});
        bytes.insert(bytes.end(), data);
    }
    std::vector<std::uint8_t> done() {
        bytes.insert(bytes.end(), {0xFF, 0xD9});
        return bytes;
    }
};

TEST(DecodeTexture, JpegScanStructure) {
    // A frame without a single scan has no pixels to give.
    EXPECT_FALSE(decode_texture(JpegBuilder(false, 16, 1).done()));

    // Thousands of scans over a large image, most without data: each would walk every block
    // again. Refused before the work grows past a few full decodes.
    JpegBuilder many(true, 8192, 1);
    many.scan(0, 0, 0, {0x00});
    for (int k = 0; k < 4000; ++k) many.scan(1, 63, 0, {0x00});
    EXPECT_FALSE(decode_texture(many.done()));

    // The usual handful of scans is fine, also when their data ends early.
    JpegBuilder few(true, 64, 1);
    few.scan(0, 0, 1, {0x00});
    few.scan(1, 5, 0, {0x00});
    few.scan(6, 63, 0, {});
    few.scan(0, 0, 0x10, {0x00});
    const auto image = decode_texture(few.done());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 64u);
}

TEST(DecodeTexture, PartsNoScanWritesAreZero) {
    // Only the first of three components has a scan; the other two stay zero whatever the heap
    // held before, so every pixel is Y 128 with Cb = Cr = 0, which is pure green after clamping.
    JpegBuilder partial(false, 16, 3);
    partial.scan(0, 63, 0, {0x00, 0x00, 0x00, 0x00, 0x00});
    const auto jpeg = partial.done();
    for (int round = 0; round < 3; ++round) {
        std::vector<std::unique_ptr<std::uint8_t[]>> dirty;
        for (std::size_t size : {271, 4096, 20000, 40000}) {
            for (int k = 0; k < 8; ++k) {
                dirty.emplace_back(new std::uint8_t[size]);
                std::memset(dirty.back().get(), 0x5A, size);
            }
        }
        dirty.clear();
        const auto image = decode_texture(jpeg);
        ASSERT_TRUE(image);
        ASSERT_EQ(image->rgba.size(), 16u * 16 * 4);
        for (std::size_t i = 0; i < image->rgba.size(); i += 4) {
            ASSERT_EQ(image->rgba[i], 0) << i;
            ASSERT_EQ(image->rgba[i + 1], 255) << i;
            ASSERT_EQ(image->rgba[i + 2], 0) << i;
        }
    }
}

TEST(DecodeTexture, DeflateCodesOutsideTheFormat) {
    // A fixed-code block: literal 0, then a copy of 4 bytes with the given length and distance
    // codes. Length code 286 and distance code 30 do not exist; the decoder would copy bytes it
    // never wrote.
    const auto png_with = [](unsigned length_code, unsigned distance_code) {
        std::vector<std::uint8_t> z{0x78, 0x01};
        std::uint32_t acc = 0;
        int n = 0;
        const auto put = [&](std::uint32_t code, int bits) {  // Huffman codes go high bit first
            for (int b = bits - 1; b >= 0; --b) {
                acc |= ((code >> b) & 1u) << n;
                if (++n == 8) z.push_back(static_cast<std::uint8_t>(acc)), acc = 0, n = 0;
            }
        };
        put(1, 1), put(1, 1), put(0, 1);  // final block, fixed codes (type 01, low bit first)
        put(0x30, 8);                     // literal 0
        if (length_code < 280) {
            put(length_code - 256, 7);
        } else {
            put(0xC0 + (length_code - 280), 8);
        }
        put(distance_code, 5);
        put(0, 7);  // end of block
        if (n > 0) z.push_back(static_cast<std::uint8_t>(acc));
        z.insert(z.end(), {0, 0, 0, 0});
        std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
        const std::vector<std::uint8_t> ihdr{0, 0, 0, 4, 0, 0, 0, 1, 8, 0, 0, 0, 0};
        testing::png_chunk(out, "IHDR", ihdr);
        testing::png_chunk(out, "IDAT", z);
        testing::png_chunk(out, "IEND", {});
        return out;
    };
    const auto fine = decode_texture(png_with(258, 0));  // length 4, distance 1
    ASSERT_TRUE(fine);
    EXPECT_EQ(fine->rgba[0], 0);
    EXPECT_FALSE(decode_texture(png_with(258, 30)));
    EXPECT_FALSE(decode_texture(png_with(258, 31)));
    EXPECT_FALSE(decode_texture(png_with(286, 0)));
}

TEST(DecodeTexture, PaletteIndexPastThePalette) {
    // Two palette entries; the second pixel names entry 200, which the file never gave.
    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    const std::vector<std::uint8_t> ihdr{0, 0, 0, 2, 0, 0, 0, 1, 8, 3, 0, 0, 0};
    const std::vector<std::uint8_t> plte{10, 20, 30, 40, 50, 60};
    const std::vector<std::uint8_t> row{0, 1, 200};
    testing::png_chunk(png, "IHDR", ihdr);
    testing::png_chunk(png, "PLTE", plte);
    testing::png_chunk(png, "IDAT", testing::zlib_stored(row));
    testing::png_chunk(png, "IEND", {});
    const auto image = decode_texture(png);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->rgba, (std::vector<std::uint8_t>{40, 50, 60, 255, 0, 0, 0, 255}));
}

TEST(DecodeTexture, DataSplitOverChunks) {
    // An empty data chunk first (read before the data buffer exists), then the stream in two
    // chunks, the second growing the buffer past its first size: the same picture as one chunk.
    constexpr std::uint32_t width = 100, height = 60;
    std::vector<std::uint8_t> grey(width * height);
    for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<std::uint8_t>(i * 7);
    std::vector<std::uint8_t> raw;
    for (std::uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), grey.begin() + y * width, grey.begin() + (y + 1) * width);
    }
    const auto z = testing::zlib_stored(raw);
    ASSERT_GT(z.size(), 4096u * 1.25);
    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<std::uint8_t> ihdr;
    testing::put_be32(ihdr, width);
    testing::put_be32(ihdr, height);
    ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});
    testing::png_chunk(png, "IHDR", ihdr);
    testing::png_chunk(png, "IDAT", {});
    testing::png_chunk(png, "IDAT", std::span(z).first(3000));
    testing::png_chunk(png, "IDAT", std::span(z).subspan(3000));
    testing::png_chunk(png, "IEND", {});
    const auto split = decode_texture(png);
    const auto whole = decode_texture(png_bytes(width, height, 0, 8, grey));
    ASSERT_TRUE(split);
    ASSERT_TRUE(whole);
    EXPECT_EQ(split->rgba, whole->rgba);
    EXPECT_EQ(split->rgba[4 * 123], static_cast<std::uint8_t>(123 * 7));
}

TEST(DecodeTexture, SideLimit) {
    // Grey keeps these small; the limit applies to each side separately.
    const std::vector<std::uint8_t> wide(9000 * 16, 0x40);
    EXPECT_FALSE(decode_texture(png_bytes(9000, 16, 0, 8, wide)));
    EXPECT_FALSE(decode_texture(png_bytes(16, 9000, 0, 8, wide)));
    const std::vector<std::uint8_t> edge(8192 * 2, 0x40);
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
    const auto crc = testing::crc32(std::span(png).subspan(12, 17));
    for (int k = 0; k < 4; ++k) png[29 + k] = static_cast<std::uint8_t>(crc >> (24 - 8 * k));
    EXPECT_FALSE(decode_texture(png));
}

}  // namespace
}  // namespace kalvix
