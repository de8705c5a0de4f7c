#pragma once
// Sizes and places of the preview: the render size for the pane, the child window's extent, and
// where the picture goes in the window.
#include <cstddef>
#include <cstdint>

namespace kalvix {

inline constexpr std::size_t MIN_RENDER_SIZE = 64;
inline constexpr std::size_t MAX_RENDER_SIZE = 512;

// The render width (or height) for a rectangle side from low to high: the extent, computed in 64
// bits so that no rectangle can overflow it, clamped to MIN_RENDER_SIZE..MAX_RENDER_SIZE.
std::size_t render_extent(std::int32_t low, std::int32_t high);

// The child window's width (or height) for a rectangle side: the extent in 64 bits, 1 when it is
// below 2, and at most the largest i32.
std::int32_t window_extent(std::int32_t low, std::int32_t high);

// Where a picture of image_width x image_height goes in a client area: scaled to fit, keeping its
// aspect ratio, and centred (an odd leftover puts it half a pixel left or up).
struct Placement {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};
Placement fit_image(std::int32_t client_width, std::int32_t client_height, std::size_t image_width,
                    std::size_t image_height);

}  // namespace kalvix
