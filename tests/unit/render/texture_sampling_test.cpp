/*
 * Checks the texture sampling path in four layers: the shared sRGB lookup tables, the wrapping of
 * coordinates and texel indices, the rounding from linear light back to an sRGB table entry, and
 * texture_color with nearest and bilinear filtering. Each test builds a small MeshTexture around a
 * fresh TextureImage with texture_of. It then samples it through color_at, which gives the first
 * corner all the weight, or calls texture_color directly with its own corner weights.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <thread>

#include "render/render_internal.hpp"
#include "support/plain_srgb_tables.hpp"

namespace kalvix {
namespace {

// A quiet NaN, used to check that each stage handles a coordinate, factor or value that is not a
// number.
const float NaN = std::numeric_limits<float>::quiet_NaN();

// Packs three channel bytes as 0xRRGGBB, red in bits 16 to 23, which is the form texture_color's
// result is compared in.
constexpr std::uint32_t rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return r << 16 | g << 8 | b; }

// Both wrap modes default to clamp-to-edge. The rgba bytes are moved into the image at four per
// texel, row by row from the top (see TexelRgb below).
MeshTexture texture_of(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> rgba, bool nearest,
                       std::uint8_t wrap_s = WRAP_CLAMP_TO_EDGE, std::uint8_t wrap_t = WRAP_CLAMP_TO_EDGE) {
    auto image = std::make_shared<TextureImage>();
    image->width = w;
    image->height = h;
    image->rgba = std::move(rgba);
    MeshTexture texture;
    texture.image = std::move(image);
    texture.nearest = nearest;
    texture.wrap_s = wrap_s;
    texture.wrap_t = wrap_t;
    return texture;
}

// The colour at one texture coordinate: all the weight on the first corner.
std::uint32_t color_at(const MeshTexture& texture, float u, float v, float shade = 1.0f) {
    const Vec2 t{u, v};
    // With weights 1, 0, 0 only the first coordinate counts, and passing the same point three
    // times means the other two cannot pull it anywhere.
    return texture_color(texture, srgb_tables(), t, t, t, 1.0f, 0.0f, 0.0f, shade);
}

// Two texels side by side: red on the left, blue on the right.
const std::vector<std::uint8_t> RED_BLUE{255, 0, 0, 255, 0, 0, 255, 255};

// Index i of to_linear is the sRGB byte i. Index i of to_srgb stands for linear i / 4096, so
// to_srgb holds 4097 entries and its last is one ulp below 1.
TEST(SrgbTables, WorkedValues) {
    const SrgbTables& t = srgb_tables();
    EXPECT_EQ(t.to_linear[0], 0.0f);
    EXPECT_EQ(t.to_linear[255], 1.0f);
    EXPECT_EQ(t.to_linear[10], (10.0f / 255.0f) / 12.92f);
    EXPECT_NEAR(t.to_linear[10], 0.0030353f, 1e-7f);
    EXPECT_NEAR(t.to_linear[11], 0.0033465f, 1e-7f);  // the power segment; the line would give 0.0033388
    EXPECT_EQ(t.to_srgb[0], 0.0f);
    EXPECT_EQ(t.to_srgb[12], (12.0f * 0x1p-12f) * 12.92f);
    EXPECT_NEAR(t.to_srgb[12], 0.0378516f, 1e-7f);
    EXPECT_NEAR(t.to_srgb[13], 0.0409943f, 1e-7f);
    EXPECT_EQ(t.to_srgb[4096], 0.99999994f);
    EXPECT_TRUE(std::is_sorted(t.to_linear.begin(), t.to_linear.end()));
    EXPECT_TRUE(std::is_sorted(t.to_srgb.begin(), t.to_srgb.end()));
}

// The go flag holds every thread back until all are created, so their first calls to srgb_tables
// race as closely as the test can arrange.
TEST(SrgbTables, EveryThreadSeesWholeTables) {
    // Threads let loose together, each copying what it is handed, must all see tables equal to
    // a plain build, bit for bit: none may read them half built.
    const testing::PlainSrgbTables fresh;
    std::vector<SrgbTables> seen(8);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (auto& copy : seen) {
        threads.emplace_back([&copy, &go] {
            while (!go.load()) std::this_thread::yield();
            copy = srgb_tables();
        });
    }
    // Set only after every thread is running and spinning, so they leave the wait together.
    go = true;
    for (auto& thread : threads) thread.join();
    for (const SrgbTables& tables : seen) {
        // memcmp compares bits, so a table entry with the right value but the wrong bits (a
        // negative zero, say) still fails.
        EXPECT_EQ(std::memcmp(tables.to_linear.data(), fresh.to_linear.data(), sizeof fresh.to_linear), 0);
        EXPECT_EQ(std::memcmp(tables.to_srgb.data(), fresh.to_srgb.data(), sizeof fresh.to_srgb), 0);
    }
}

// At shade 1 a full-white texel comes out as 254 per channel, one below the untextured path at the
// same shade. The slightly larger shade of 1.00094 is enough to lift it to 255.
TEST(TextureColor, WhiteTexelAndShade) {
    const MeshTexture white = texture_of(1, 1, {255, 255, 255, 255}, true);
    EXPECT_EQ(color_at(white, 0.5f, 0.5f, 1.0f), rgb(254, 254, 254));
    EXPECT_EQ(color_at(white, 0.5f, 0.5f, 1.00094f), rgb(255, 255, 255));
    EXPECT_EQ(channel_byte(1.0f, 1.0f), 255u);  // untextured white at the same shade
}

// Run for both filters. The second check keeps a fully transparent texel from passing merely by
// coming out black.
TEST(TextureColor, AlphaHasNoEffect) {
    for (bool nearest : {true, false}) {
        const MeshTexture opaque = texture_of(1, 1, {10, 200, 30, 255}, nearest);
        const MeshTexture clear = texture_of(1, 1, {10, 200, 30, 0}, nearest);
        EXPECT_EQ(color_at(opaque, 0.3f, 0.7f), color_at(clear, 0.3f, 0.7f));
        EXPECT_NE(color_at(clear, 0.3f, 0.7f), 0u);
    }
}

// Each weight multiplies its corner's coordinate before sampling, not the colour after it.
TEST(TextureColor, InterpolatesCoordinatesWithTheWeights) {
    const MeshTexture strip = texture_of(2, 1, RED_BLUE, true);
    // u = (0.25 * 0 + 0.25 * 1) + 0.5 * 1 = 0.75: the right texel.
    EXPECT_EQ(texture_color(strip, srgb_tables(), {0, 0}, {1, 0}, {1, 0}, 0.25f, 0.25f, 0.5f, 1.0f), rgb(0, 0, 254));
    // Here u = 0.75 * 0 + 0.25 * 1 + 0 * 1 = 0.25, which falls in the left texel.
    EXPECT_EQ(texture_color(strip, srgb_tables(), {0, 0}, {1, 0}, {1, 0}, 0.75f, 0.25f, 0.0f, 1.0f), rgb(254, 0, 0));
}

TEST(WrapCoordinate, Cases) {
    struct Case {
        float value;
        std::uint8_t code;
        float wrapped;
    } cases[] = {
        {-0.3f, WRAP_CLAMP_TO_EDGE, 0.0f},     {1.7f, WRAP_CLAMP_TO_EDGE, 1.0f},
        {0.4f, WRAP_CLAMP_TO_EDGE, 0.4f},      {1.25f, WRAP_MIRRORED_REPEAT, 0.75f},
        {-0.25f, WRAP_MIRRORED_REPEAT, 0.25f}, {2.5f, WRAP_MIRRORED_REPEAT, 0.5f},
        {3.0f, WRAP_MIRRORED_REPEAT, 1.0f},    {-2.0f, WRAP_MIRRORED_REPEAT, 0.0f},
        {1.25f, WRAP_REPEAT, 0.25f},           {-0.25f, WRAP_REPEAT, 0.75f},
        {-0.00000001f, WRAP_REPEAT, 1.0f},     {2.0f, WRAP_REPEAT, 0.0f},
        {1e30f, WRAP_REPEAT, 0.0f},
    };
    for (const auto& c : cases) EXPECT_EQ(wrap_coordinate(c.value, c.code), c.wrapped) << c.value << " " << int(c.code);
    // Negative zero is not below zero, so repeat does not shift it by 1 and its sign survives.
    EXPECT_TRUE(std::signbit(wrap_coordinate(-0.0f, WRAP_REPEAT)));
    for (std::uint8_t code : {WRAP_CLAMP_TO_EDGE, WRAP_MIRRORED_REPEAT, WRAP_REPEAT})
        EXPECT_TRUE(std::isnan(wrap_coordinate(NaN, code)));
    // The remainder of infinity is not a number, so repeat turns it into NaN rather than clamping
    // it.
    EXPECT_TRUE(std::isnan(wrap_coordinate(std::numeric_limits<float>::infinity(), WRAP_REPEAT)));
}

// The remainders are the truncated-quotient ones of fmod, to the bit, over the whole float range.
TEST(WrapCoordinate, RepeatsAgreeWithFmod) {
    // The reference shifts fmod by 2 into [0, 2) and folds it about 1. For example, 1.25 gives m =
    // 1.25 and 1 - |0.25| = 0.75.
    auto mirrored = [](float v) {
        float m = std::fmod(v, 2.0f);
        if (m < 0) m = m + 2.0f;
        return 1.0f - std::fabs(m - 1.0f);
    };
    auto repeat = [](float v) {
        float r = std::fmod(v, 1.0f);
        if (r < 0) r = r + 1.0f;
        return r;
    };
    // A fixed seed keeps every run on the same 200000 values.
    std::mt19937 rng(3);
    for (int i = 0; i < 200000; ++i) {
        // A raw 32-bit pattern reaches every float, including subnormals, infinities and NaNs,
        // whose bits must match too.
        float v = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
        // Odd rounds use [-10, 10], where most results are fractional and both repeat modes do
        // real work.
        if (i % 2) v = std::uniform_real_distribution<float>(-10, 10)(rng);
        // Every seventh value is snapped to a quarter, to hit exact multiples and the reflection
        // points of the mirrored mode.
        if (i % 7 == 0) v = std::round(v * 4) / 4;
        // ASSERT rather than EXPECT stops at the first mismatch instead of reporting thousands.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(wrap_coordinate(v, WRAP_REPEAT)), std::bit_cast<std::uint32_t>(repeat(v)))
            << v;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(wrap_coordinate(v, WRAP_MIRRORED_REPEAT)),
                  std::bit_cast<std::uint32_t>(mirrored(v)))
            << v;
    }
}

// For a size of 5, repeat takes the remainder into [0, 4]: -1 and -6 give 4, and 11 gives 1. The
// lowest int64 is -9223372036854775808, whose remainder is -3, so it gives 2. Clamp and mirrored
// repeat both clamp the index to [0, 4].
TEST(WrapIndex, RepeatWrapsOthersClamp) {
    struct Case {
        std::int64_t index;
        std::uint8_t code;
        std::uint32_t wrapped;
    } cases[] = {
        {-1, WRAP_REPEAT, 4},          {5, WRAP_REPEAT, 0},          {-6, WRAP_REPEAT, 4},
        {11, WRAP_REPEAT, 1},          {3, WRAP_REPEAT, 3},          {-1, WRAP_CLAMP_TO_EDGE, 0},
        {5, WRAP_CLAMP_TO_EDGE, 4},    {-1, WRAP_MIRRORED_REPEAT, 0}, {5, WRAP_MIRRORED_REPEAT, 4},
        {std::numeric_limits<std::int64_t>::min(), WRAP_REPEAT, 2},
    };
    for (const auto& c : cases) EXPECT_EQ(wrap_index(c.index, 5, c.code), c.wrapped) << c.index << " " << int(c.code);
}

// Linear v picks to_srgb[round(v * 4096)]. A half rounds up, so 0.5 / 4096 picks 1 and 2.5 / 4096
// picks 3, while the float just below it picks 2. Values above 1 pick the last entry, and negative
// or NaN input gives 0.
TEST(LinearToSrgb, RoundsHalfAwayFromZero) {
    const SrgbTables& t = srgb_tables();
    EXPECT_EQ(linear_to_srgb(t, 0.5f / 4096.0f), t.to_srgb[1]);
    EXPECT_EQ(linear_to_srgb(t, 2.5f / 4096.0f), t.to_srgb[3]);
    EXPECT_EQ(linear_to_srgb(t, std::nextafter(2.5f / 4096.0f, 0.0f)), t.to_srgb[2]);
    EXPECT_EQ(linear_to_srgb(t, 2.0f), t.to_srgb[4096]);
    EXPECT_EQ(linear_to_srgb(t, -1.0f), 0.0f);
    EXPECT_EQ(linear_to_srgb(t, NaN), 0.0f);
    std::mt19937 rng(5);
    for (int i = 0; i < 100000; ++i) {
        const float v = std::uniform_real_distribution<float>(0, 1)(rng);
        // The random sweep checks against std::round, whose halves go away from zero.
        ASSERT_EQ(linear_to_srgb(t, v), t.to_srgb[static_cast<std::size_t>(std::round(v * 4096.0f))]) << v;
    }
}

TEST(TextureColor, NearestPicksColumnsWithoutHalfTexelOffset) {
    const MeshTexture strip = texture_of(2, 1, RED_BLUE, true);
    struct Case {
        float u;
        std::uint32_t color;
    } cases[] = {{0.49f, rgb(254, 0, 0)}, {0.5f, rgb(0, 0, 254)}, {1.0f, rgb(0, 0, 254)}, {0.0f, rgb(254, 0, 0)}};
    for (const auto& c : cases) EXPECT_EQ(color_at(strip, c.u, 0.5f), c.color) << c.u;

    // Repeat turns a tiny negative u into exactly 1, which picks the last column.
    const MeshTexture repeating = texture_of(2, 1, RED_BLUE, true, WRAP_REPEAT, WRAP_REPEAT);
    EXPECT_EQ(color_at(repeating, -0.00000001f, 0.5f), rgb(0, 0, 254));
}

TEST(TextureColor, BilinearAtTheLeftEdge) {
    // Clamp: x0 = -1 clamps onto x1 = 0, so the left texel comes out unblended.
    EXPECT_EQ(color_at(texture_of(2, 1, RED_BLUE, false), 0.0f, 0.5f), rgb(254, 0, 0));
    EXPECT_EQ(color_at(texture_of(2, 1, RED_BLUE, false, WRAP_MIRRORED_REPEAT), 0.0f, 0.5f), rgb(254, 0, 0));
    // Repeat: x0 = -1 wraps to the last column and the two edges blend half and half.
    const std::uint32_t half = channel_byte(linear_to_srgb(srgb_tables(), 0.5f), 1.0f);
    // Pins the byte for half linear light, which the factor test below reuses.
    EXPECT_EQ(half, 187u);
    EXPECT_EQ(color_at(texture_of(2, 1, RED_BLUE, false, WRAP_REPEAT), 0.0f, 0.5f), rgb(half, 0, half));
    // Between two texel centres the blend is in linear light: a quarter of the way along.
    const std::uint32_t quarter = channel_byte(linear_to_srgb(srgb_tables(), 0.25f), 1.0f);
    const std::uint32_t three_quarters = channel_byte(linear_to_srgb(srgb_tables(), 0.75f), 1.0f);
    // Here u * 2 = 0.75, and minus the half-texel shift that leaves 0.25 past the left centre.
    // That gives weights of 0.75 red and 0.25 blue.
    EXPECT_EQ(color_at(texture_of(2, 1, RED_BLUE, false), 0.375f, 0.5f), rgb(three_quarters, 0, quarter));
}

// Runs every filter and every wrap code from 1 to 3 against coordinates anywhere in [-50, 50], and
// each must give the colour of the first sample.
TEST(TextureColor, OneTexelPictureIsUniform) {
    std::mt19937 rng(9);
    std::uint32_t first = 0;
    for (int i = 0; i < 2000; ++i) {
        const bool nearest = i % 2 == 0;
        const auto code = [&] { return static_cast<std::uint8_t>(1 + rng() % 3); };
        const MeshTexture texture = texture_of(1, 1, {90, 160, 220, 7}, nearest, code(), code());
        const float u = std::uniform_real_distribution<float>(-50, 50)(rng);
        const float v = std::uniform_real_distribution<float>(-50, 50)(rng);
        const std::uint32_t color = color_at(texture, u, v);
        if (i == 0) first = color;
        ASSERT_EQ(color, first) << u << " " << v;
    }
}

TEST(TextureColor, FactorAndNotANumber) {
    MeshTexture texture = texture_of(2, 1, RED_BLUE, false);
    texture.factor = {NaN, 2.0f, -1.0f};
    // At u = 0.25 bilinear lands exactly on the red texel. Red times NaN comes out as 0, and the
    // other channels are zero anyway, so the whole colour is black.
    EXPECT_EQ(color_at(texture, 0.25f, 0.5f), 0u);
    texture.factor = {0.5f, 1.0f, 1.0f};
    // Halving red's linear value gives 187, the same byte as the half blend above.
    EXPECT_EQ(color_at(texture, 0.25f, 0.5f), rgb(187, 0, 0));
    // A factor above 1 brightens only until the linear value reaches 1.
    texture = texture_of(1, 1, {128, 128, 128, 255}, true);
    texture.factor = {100.0f, 100.0f, 100.0f};
    // Grey times 100 is capped at linear 1, which gives the same 254 as full white.
    EXPECT_EQ(color_at(texture, 0.5f, 0.5f), rgb(254, 254, 254));

    // A coordinate that is not a number: nearest picks index 0, bilinear gives black.
    EXPECT_EQ(color_at(texture_of(2, 1, RED_BLUE, true, WRAP_REPEAT), NaN, 0.5f), rgb(254, 0, 0));
    EXPECT_EQ(color_at(texture_of(2, 1, RED_BLUE, false, WRAP_REPEAT), NaN, 0.5f), 0u);
}

// Texel (x, y) starts at byte (y * width + x) * 4. So (1, 0) starts at byte 4, giving 5, 6, 7, and
// (0, 1) starts at byte 8, giving 9, 10, 11.
TEST(TexelRgb, ReadsRowMajorFromTheTop) {
    const MeshTexture texture = texture_of(2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, true);
    EXPECT_EQ(texel_rgb(*texture.image, 1, 0), (std::array<std::uint8_t, 3>{5, 6, 7}));
    EXPECT_EQ(texel_rgb(*texture.image, 0, 1), (std::array<std::uint8_t, 3>{9, 10, 11}));
}

}  // namespace
}  // namespace kalvix
