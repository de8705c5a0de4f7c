#include "core/render.hpp"

#include <algorithm>

namespace kalvix {

// Interim: background only, until the rasteriser lands.
std::uint32_t channel_byte(float, float) { return 0; }

void render(RenderScratch&, std::span<std::uint32_t> pixels, std::uint32_t width, std::uint32_t height,
            const Model*, const Camera&) {
    for (std::uint32_t r = 0; r < height; ++r) {
        const std::uint32_t h = static_cast<std::uint32_t>((static_cast<std::uint64_t>(r) * 10) / height);
        const std::uint32_t colour = ((27 + h) << 16) | ((30 + h) << 8) | (34 + h);
        std::fill_n(pixels.begin() + static_cast<std::ptrdiff_t>(r) * width, width, colour);
    }
}

}  // namespace kalvix
