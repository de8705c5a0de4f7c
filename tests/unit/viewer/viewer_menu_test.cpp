#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "ui/font.hpp"
#include "viewer/studio_menu.hpp"

namespace kalvix::viewer {
namespace {

constexpr std::uint32_t BACKGROUND = 0x123456;

struct Frame {
    std::size_t width;
    std::size_t height;
    std::vector<std::uint32_t> pixels;
    Frame(std::size_t w, std::size_t h) : width(w), height(h), pixels(w * h, BACKGROUND) {}
    std::uint32_t at(std::size_t x, std::size_t y) const { return pixels[y * width + x]; }
    void draw(const StudioMenu& menu) { menu.draw(pixels, width, height); }
};

// Whether the label's glyph pixel at (column, row) inside the menu is set, by the font.
bool label_pixel(const StudioMenu& menu, std::size_t column, std::size_t row) {
    if (column < menu.x + 12 || row < menu.y + 12) return false;
    const std::size_t cx = column - menu.x - 12;
    const std::size_t cy = row - menu.y - 12;
    const std::size_t i = cx / 16;
    if (i >= MENU_LABEL.size() || cy >= 16) return false;
    const auto glyph = ui::glyph_for(MENU_LABEL[i]);
    return glyph && ((*glyph)[cy / 2] >> ((cx % 16) / 2) & 1u);
}

TEST(StudioMenuDraw, FullMenuInAFrame) {
    Frame f(800, 600);
    const StudioMenu menu{100, 200, 360, 40};
    f.draw(menu);
    int label_pixels = 0;
    for (std::size_t y = 0; y < 600; ++y) {
        for (std::size_t x = 0; x < 800; ++x) {
            const bool in_box = x >= 100 && x < 460 && y >= 200 && y < 240;
            std::uint32_t expected = BACKGROUND;
            if (in_box) {
                const bool border = x == 100 || x == 459 || y == 200 || y == 239;
                expected = border ? 0x8995A6 : label_pixel(menu, x, y) ? 0xFFFFFF : 0x242D3A;
            }
            ASSERT_EQ(f.at(x, y), expected) << x << "," << y;
            label_pixels += expected == 0xFFFFFF;
        }
    }
    EXPECT_GT(label_pixels, 400);
    // The first glyph ('O') starts at (112, 212), the last ('o') at (432, 212); both have ink in
    // their second glyph row.
    EXPECT_EQ(f.at(112 + 2, 212 + 2), 0xFFFFFFu);
    EXPECT_EQ(f.at(432 + 4, 212 + 4), 0xFFFFFFu);
    // A 12-pixel margin all around the label.
    for (std::size_t x = 101; x < 459; ++x) {
        for (std::size_t y : {201u, 211u, 228u, 238u}) ASSERT_NE(f.at(x, y), 0xFFFFFFu) << x << "," << y;
    }
}

TEST(StudioMenuDraw, ClippedAtTheRight) {
    Frame f(290, 60);
    const StudioMenu menu{0, 0, 290, 40};
    f.draw(menu);
    // The border runs along the frame's edge; the label is drawn over it.
    for (std::size_t y = 1; y < 39; ++y) {
        ASSERT_EQ(f.at(289, y), label_pixel(menu, 289, y) ? 0xFFFFFFu : 0x8995A6u) << y;
    }
    // The 18th glyph ('u', origin 284) shows only bits 0 to 2.
    ASSERT_EQ(MENU_LABEL[17], 'u');
    const auto s = *ui::glyph_for('u');
    for (std::size_t r = 0; r < 8; ++r) {
        for (std::size_t b = 0; b < 3; ++b) {
            const bool set = s[r] >> b & 1u;
            for (std::size_t d = 0; d < 2; ++d) {
                const std::size_t x = 284 + 2 * b + d;
                EXPECT_EQ(f.at(x, 12 + 2 * r), set ? 0xFFFFFFu : x == 289 ? 0x8995A6u : 0x242D3Au) << x;
            }
        }
    }
    for (std::size_t y = 40; y < 60; ++y) ASSERT_EQ(f.at(10, y), BACKGROUND);
}

TEST(StudioMenuDraw, ClippedAtTheBottom) {
    Frame f(400, 20);
    const StudioMenu menu{0, 0, 360, 20};
    f.draw(menu);
    int label_on_border = 0;
    for (std::size_t x = 0; x < 360; ++x) {
        ASSERT_EQ(f.at(x, 19), label_pixel(menu, x, 19) ? 0xFFFFFFu : 0x8995A6u) << x;
        label_on_border += label_pixel(menu, x, 19);
    }
    EXPECT_GT(label_on_border, 0);
    // Rows 12 to 19 hold the top four glyph rows; 'O' has ink on its first row.
    EXPECT_EQ(f.at(12 + 4, 12), 0xFFFFFFu);
    EXPECT_EQ(f.at(360, 10), BACKGROUND);
}

TEST(StudioMenuDraw, MenuBeyondTheFrameGetsItsBorderOnTheLastColumn) {
    Frame f(300, 100);
    const StudioMenu menu{200, 10, 360, 40};
    f.draw(menu);
    for (std::size_t y = 11; y < 49; ++y) {
        ASSERT_EQ(f.at(299, y), label_pixel(menu, 299, y) ? 0xFFFFFFu : 0x8995A6u) << y;
    }
    EXPECT_EQ(f.at(201, 11), 0x242D3Au);
    EXPECT_EQ(f.at(199, 11), BACKGROUND);
}

// Clips of a few pixels, cut by the frame (whose buffer then ends at the clip) or by the menu's
// own size: a one-pixel clip is all border, and nothing is written outside the clip.
TEST(StudioMenuDraw, NarrowAndShortClipsAreBorderAndFill) {
    for (std::size_t w = 0; w <= 3; ++w) {
        for (std::size_t h = 0; h <= 3; ++h) {
            struct Case {
                Frame frame;
                StudioMenu menu;
            };
            Case cases[] = {{Frame(w, h), StudioMenu{0, 0, 360, 40}},
                            {Frame(w + 5, h + 4), StudioMenu{2, 1, w, h}},
                            {Frame(w + 2, h + 3), StudioMenu{2, 3, 360, 40}}};
            for (auto& [f, menu] : cases) {
                f.draw(menu);
                const std::size_t right = std::min(f.width, menu.x + menu.width);
                const std::size_t bottom = std::min(f.height, menu.y + menu.height);
                for (std::size_t y = 0; y < f.height; ++y) {
                    for (std::size_t x = 0; x < f.width; ++x) {
                        std::uint32_t expected = BACKGROUND;
                        if (x >= menu.x && x < right && y >= menu.y && y < bottom) {
                            const bool border = x == menu.x || x == right - 1 || y == menu.y || y == bottom - 1;
                            expected = border ? MENU_BORDER_COLOR : MENU_FILL_COLOR;
                        }
                        ASSERT_EQ(f.at(x, y), expected) << "clip " << w << " x " << h << ", menu at " << menu.x
                                                        << "," << menu.y << ", pixel " << x << "," << y;
                    }
                }
            }
        }
    }
}

TEST(StudioMenuDraw, EmptyMenusDrawNothing) {
    for (const StudioMenu menu : {StudioMenu{0, 0, 0, 40}, StudioMenu{0, 0, 360, 0}, StudioMenu{500, 0, 360, 40},
                                  StudioMenu{0, 100, 360, 40}}) {
        Frame f(100, 50);
        f.draw(menu);
        for (std::uint32_t p : f.pixels) ASSERT_EQ(p, BACKGROUND);
    }
}

TEST(StudioMenuHitTest, HalfOpen) {
    const StudioMenu menu{100, 200, 360, 40};
    EXPECT_TRUE(menu.contains(100.0, 200.0));
    EXPECT_TRUE(menu.contains(459.99, 239.99));
    EXPECT_FALSE(menu.contains(460.0, 220.0));
    EXPECT_FALSE(menu.contains(200.0, 240.0));
    EXPECT_FALSE(menu.contains(99.99, 220.0));
}

}  // namespace
}  // namespace kalvix::viewer
