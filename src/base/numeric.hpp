#pragma once
// The one float-to-integer conversion used everywhere: truncate toward zero, saturate at the
// target type's range, NaN gives 0.
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>

namespace kalvix {

template <std::integral Int, std::floating_point Float>
constexpr Int saturating_cast(Float value) noexcept {
    if (value != value) return 0;
    constexpr Int lo = std::numeric_limits<Int>::min();
    constexpr Int hi = std::numeric_limits<Int>::max();
    // Compare in long double-free form: the bounds as Float may round, so test against
    // the exact power-of-two limits.
    if (value <= static_cast<Float>(lo)) return lo;
    if (value >= static_cast<Float>(hi)) {
        // static_cast<Float>(hi) may round up to 2^bits; anything at or beyond is saturated.
        return hi;
    }
    return static_cast<Int>(value);
}

}  // namespace kalvix
