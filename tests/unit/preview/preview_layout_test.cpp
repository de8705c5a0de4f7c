// The preview's sizes: the render size for a pane, the child window's extent, and where the
// picture goes in the window.
#include <gtest/gtest.h>

#include <limits>

#include "preview/preview_layout.hpp"

namespace kalvix {
namespace {

constexpr std::int32_t I32_MIN = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t I32_MAX = std::numeric_limits<std::int32_t>::max();

TEST(PreviewLayout, FitsAndCentresThePicture) {
    struct Case {
        std::int32_t client_width, client_height;
        std::size_t image_width, image_height;
        Placement expected;
    } cases[] = {
        {1000, 40, 512, 64, {340, 0, 320, 40}},   // scale 0.625
        {32, 1000, 64, 101, {0, 474, 32, 51}},    // 50.5 rounds up, 474.5 is truncated
        {900, 400, 300, 200, {150, 0, 600, 400}},
        {300, 200, 300, 200, {0, 0, 300, 200}},
        {301, 201, 300, 200, {0, 0, 301, 201}},  // 300.5 and 200.5 round away from zero
        {0, 0, 300, 200, {0, 0, 0, 0}},          // nothing drawn
        {0, 500, 64, 64, {0, 250, 0, 0}},
        {I32_MAX, 1, 512, 512, {I32_MAX / 2, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        const Placement at = fit_image(c.client_width, c.client_height, c.image_width, c.image_height);
        EXPECT_EQ(at.x, c.expected.x) << c.client_width << "x" << c.client_height;
        EXPECT_EQ(at.y, c.expected.y) << c.client_width << "x" << c.client_height;
        EXPECT_EQ(at.width, c.expected.width) << c.client_width << "x" << c.client_height;
        EXPECT_EQ(at.height, c.expected.height) << c.client_width << "x" << c.client_height;
    }
}

TEST(PreviewLayout, RenderAndWindowExtents) {
    struct Case {
        std::int32_t low, high;
        std::size_t render;
        std::int32_t window;
    } cases[] = {
        {0, 1000, 512, 1000}, {0, 40, 64, 40},  {0, 100, 100, 100}, {10, 110, 100, 100},
        {50, 10, 64, 1},      {0, 0, 64, 1},    {0, 1, 64, 1},      {0, 2, 64, 2},
        {0, 64, 64, 64},      {0, 512, 512, 512}, {0, 513, 512, 513},
        // Extents that would overflow 32 bits.
        {I32_MIN, I32_MAX, 512, I32_MAX},      {I32_MAX, I32_MIN, 64, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(render_extent(c.low, c.high), c.render) << c.low << ".." << c.high;
        EXPECT_EQ(window_extent(c.low, c.high), c.window) << c.low << ".." << c.high;
    }
}

}  // namespace
}  // namespace kalvix
