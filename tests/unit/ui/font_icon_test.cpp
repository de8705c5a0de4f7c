/*
 * Checks the bitmap font and the drawn application icon. glyph_for must return a glyph for exactly
 * the printable ASCII range, with every glyph distinct and only the space blank. draw_icon must
 * return a square RGBA buffer at each size, with transparent corners and three cube faces whose
 * shades are blue-dominant and differ in lightness. The sample helper turns fractional coordinates
 * into one pixel by truncating them.
 */
#include <gtest/gtest.h>

#include <set>

#include "ui/font.hpp"
#include "ui/icon.hpp"

namespace kalvix::ui {
namespace {

TEST(Font, CoversPrintableAsciiOnly) {
    std::set<Glyph> distinct;
    for (int c = 0; c < 128; ++c) {
        const auto glyph = ui::glyph_for(static_cast<char>(c));
        // Codes 32 through 126 must have a glyph. DEL (127) and the control codes below 32 must
        // not.
        ASSERT_EQ(glyph.has_value(), c >= 32 && c < 127) << c;
        if (glyph) distinct.insert(*glyph);
        // Every character but the space has ink.
        if (glyph && c != ' ') {
            EXPECT_NE(*glyph, Glyph{}) << static_cast<char>(c);
        }
    }
    EXPECT_EQ(ui::glyph_for(' '), Glyph{});
    // There are 127 - 32 = 95 printable codes, so this count proves no two characters share a
    // bitmap.
    EXPECT_EQ(distinct.size(), 95u);
    // 0xC3 becomes a negative char where char is signed and 195 where it is not; both lie outside
    // the covered range.
    EXPECT_FALSE(ui::glyph_for(static_cast<char>(0xC3)));
}

TEST(Font, BitZeroIsTheLeftmostPixel) {
    // 'L' has its stem on the left and its foot along the bottom.
    const Glyph l = *ui::glyph_for('L');
    // With bit zero as the leftmost pixel, 0x02 is the second column, so all seven rows carry the
    // stem there.
    for (std::size_t r = 0; r < 7; ++r) EXPECT_EQ(l[r] & 0x02, 0x02) << r;
    // The top row is empty in columns four to seven, which fits a left stem and no top bar.
    EXPECT_EQ(l[0] & 0xF0, 0);
}

struct Sample {
    std::uint8_t r, g, b, a;
};

Sample sample(const IconImage& icon, double fx, double fy) {
    // Truncation maps 0.99 at size 16 to 15.84, then to 15, the last column, so the corner samples
    // stay in range.
    const auto x = static_cast<std::size_t>(fx * icon.size);
    const auto y = static_cast<std::size_t>(fy * icon.size);
    const std::uint8_t* p = &icon.rgba[(y * icon.size + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

TEST(Icon, CubeInBluesAtEverySize) {
    for (std::uint32_t size : {16u, 24u, 32u, 48u, 64u, 128u, 256u}) {
        const IconImage icon = draw_icon(size);
        ASSERT_EQ(icon.size, size);
        ASSERT_EQ(icon.rgba.size(), std::size_t{size} * size * 4);
        for (auto [fx, fy] : {std::pair{0.0, 0.0}, std::pair{0.99, 0.0}, std::pair{0.0, 0.99}, std::pair{0.99, 0.99}}) {
            EXPECT_EQ(sample(icon, fx, fy).a, 0) << size;
        }
        // The top face is sampled above the centre, and the two side faces below it on either
        // side.
        const Sample top = sample(icon, 0.5, 0.27);
        const Sample left = sample(icon, 0.3, 0.6);
        const Sample right = sample(icon, 0.7, 0.6);
        for (const Sample s : {top, left, right}) {
            EXPECT_EQ(s.a, 255) << size;
            EXPECT_GT(s.b, s.r) << size;
        }
        EXPECT_GT(top.r, 180) << size;                 // pale
        EXPECT_GT(left.b, 200) << size;                // bright
        EXPECT_LT(right.b, 160) << size;               // deep
        EXPECT_LT(left.r + left.g, top.r + top.g) << size;
        EXPECT_LT(right.r + right.g + right.b, left.r + left.g + left.b) << size;
    }
}

TEST(Icon, OutlineIsLightAndThin) {
    const IconImage icon = draw_icon(256);
    // Along the vertical edge between the left and right faces.
    const Sample edge = sample(icon, 0.5, 0.75);
    EXPECT_GT(edge.r, 200);
    EXPECT_GT(edge.g, 200);
    // At size 256, 0.5 gives column 128 and 0.52 gives column 133. Being dark five pixels away
    // bounds the outline's width.
    const Sample near = sample(icon, 0.52, 0.75);
    EXPECT_LT(near.r, 100);
    // Size 0 yields no pixels and size 1 yields exactly one RGBA pixel.
    EXPECT_TRUE(draw_icon(0).rgba.empty());
    EXPECT_EQ(draw_icon(1).rgba.size(), 4u);
}

}  // namespace
}  // namespace kalvix::ui
