#include "base/decimal.hpp"

#include <charconv>
#include <limits>
#include <system_error>

namespace kalvix::decimal_detail {

namespace {

// Of a decimal beyond the f32 range, whether it is too large rather than too small: the place of
// its first significant digit plus its exponent. Such a number lies above 10^38 or below 10^-45,
// so the sign of that sum cannot be wrong.
bool too_large(const char* p, const char* end) {
    std::int64_t order = 0;
    bool significant = false;
    for (; p < end && is_digit(*p); ++p) {
        if (*p != '0') significant = true;
        if (significant) ++order;
    }
    if (p < end && *p == '.') {
        for (++p; p < end && is_digit(*p); ++p) {
            if (significant) continue;
            if (*p != '0') significant = true;
            else --order;
        }
    }
    std::int64_t exponent = 0;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negative = false;
        if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
        for (; p < end && is_digit(*p); ++p) {
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (*p - '0');
        }
        if (negative) exponent = -exponent;
    }
    return order + exponent > 0;
}

}  // namespace

float convert_slowly(const char* first, const char* last) {
    float value = 0.0f;
    const auto [stop, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) return too_large(first, last) ? std::numeric_limits<float>::infinity() : 0.0f;
    // The text is what read_decimal scanned, a form from_chars reads whole.
    return value;
}

}  // namespace kalvix::decimal_detail
