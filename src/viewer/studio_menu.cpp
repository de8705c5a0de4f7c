/*
 * Paints the studio menu's bordered box and its label into a frame of 32-bit pixels, and tests
 * whether a cursor lies inside the box. Each pixel write is clipped to both the box and the frame.
 */
#include "viewer/studio_menu.hpp"

#include <algorithm>

#include "ui/font.hpp"

namespace kalvix::viewer {

namespace {

constexpr std::size_t LABEL_INSET = 12;
constexpr std::size_t GLYPH_SCALE = 2;
constexpr std::size_t GLYPH_ADVANCE = 16;

}  // namespace

void StudioMenu::draw(std::span<std::uint32_t> pixels, std::size_t frame_width, std::size_t frame_height) const {
    // Both sums are pixel positions inside a window, far from overflowing.
    const std::size_t right = std::min(frame_width, x + width);
    const std::size_t bottom = std::min(frame_height, y + height);
    // A box that starts at or past the frame's right or bottom edge shows nothing, and returning
    // here also keeps the later right - 1 and bottom - 1 from wrapping.
    if (y >= bottom || x >= right) return;

    for (std::size_t row = y; row < bottom; ++row) {
        std::uint32_t* line = pixels.data() + row * frame_width;
        if (row == y || row == bottom - 1) {
            std::fill(line + x, line + right, MENU_BORDER_COLOR);
            continue;
        }
        line[x] = MENU_BORDER_COLOR;
        // A clip one column wide is only its border column.
        if (right - x < 2) continue;
        std::fill(line + x + 1, line + right - 1, MENU_FILL_COLOR);
        line[right - 1] = MENU_BORDER_COLOR;
    }

    for (std::size_t i = 0; i < MENU_LABEL.size(); ++i) {
        const auto glyph = ui::glyph_for(MENU_LABEL[i]);
        if (!glyph) continue;
        // Each character cell is 16 columns wide, which is 8 glyph columns at scale 2, so letters
        // sit edge to edge; the fourth character (i = 3) starts at x + 12 + 48 = x + 60.
        const std::size_t origin_x = x + LABEL_INSET + GLYPH_ADVANCE * i;
        const std::size_t origin_y = y + LABEL_INSET;
        for (std::size_t r = 0; r < 8; ++r) {
            for (std::size_t b = 0; b < 8; ++b) {
                // Bit b of a glyph row lands at column b, so the least significant bit is drawn
                // leftmost.
                if (((*glyph)[r] >> b & 1u) == 0) continue;
                for (std::size_t dy = 0; dy < GLYPH_SCALE; ++dy) {
                    const std::size_t row = origin_y + GLYPH_SCALE * r + dy;
                    if (row >= bottom) continue;
                    for (std::size_t dx = 0; dx < GLYPH_SCALE; ++dx) {
                        const std::size_t column = origin_x + GLYPH_SCALE * b + dx;
                        // The 21-character label reaches 12 + 21 * 16 = 348 columns from x, so a
                        // box narrowed below that loses the tail of the label here.
                        if (column < right) pixels[row * frame_width + column] = MENU_LABEL_COLOR;
                    }
                }
            }
        }
    }
}

bool StudioMenu::contains(double cursor_x, double cursor_y) const {
    // A NaN or negative cursor coordinate fails a comparison and counts as outside.
    return static_cast<double>(x) <= cursor_x && cursor_x < static_cast<double>(x + width) &&
           static_cast<double>(y) <= cursor_y && cursor_y < static_cast<double>(y + height);
}

}  // namespace kalvix::viewer
