/*
 * Preview geometry: side lengths are taken in 64 bits from signed rectangle edges, then clamped or
 * saturated, and fit_image scales in doubles before rounding back to i32.
 */
#include "preview/preview_layout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/numeric.hpp"

namespace kalvix {

std::size_t render_extent(std::int32_t low, std::int32_t high) {
    const std::int64_t extent = std::int64_t{high} - low;
    return static_cast<std::size_t>(std::clamp<std::int64_t>(extent, MIN_RENDER_SIZE, MAX_RENDER_SIZE));
}

std::int32_t window_extent(std::int32_t low, std::int32_t high) {
    const std::int64_t extent = std::int64_t{high} - low;
    // An empty or reversed side, such as low 10 and high 5, still gives a 1-pixel window.
    if (extent < 2) return 1;
    return static_cast<std::int32_t>(std::min<std::int64_t>(extent, std::numeric_limits<std::int32_t>::max()));
}

namespace {

// Rounded half away from zero, then truncated and saturated to i32 (NaN gives 0).
std::int32_t rounded(double value) { return saturating_cast<std::int32_t>(std::round(value)); }

// Half the unused space, rounded toward zero: client 101 with 100 drawn gives 0, so the spare
// pixel goes right.
std::int32_t half_leftover(std::int32_t client, std::int32_t drawn) {
    const std::int64_t leftover = std::int64_t{client} - drawn;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(leftover / 2, std::numeric_limits<std::int32_t>::min(),
                                                               std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

Placement fit_image(std::int32_t client_width, std::int32_t client_height, std::size_t image_width,
                    std::size_t image_height) {
    const double iw = static_cast<double>(image_width);
    const double ih = static_cast<double>(image_height);
    const double sx = client_width / iw;
    const double sy = client_height / ih;
    // The smaller ratio keeps the whole picture inside: client 400x300 and image 512x256 give
    // 0.78125 and 1.171875, so it is drawn 400x200 at y 50.
    double scale = std::min(sx, sy);
    // A ratio is NaN only for 0/0; the other ratio is then used, and with both NaN the size rounds
    // to 0.
    if (std::isnan(sx)) scale = sy;
    if (std::isnan(sy)) scale = sx;
    Placement out;
    out.width = rounded(iw * scale);
    out.height = rounded(ih * scale);
    out.x = half_leftover(client_width, out.width);
    out.y = half_leftover(client_height, out.height);
    return out;
}

}  // namespace kalvix
