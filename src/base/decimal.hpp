#pragma once
// The decimal-to-f32 conversion of the text readers (OBJ, MTL, ASCII STL): exact, giving the
// f32 nearest to the decimal (ties to even) as std::from_chars does, and quick for the short
// numbers model files are made of (most take one correctly rounded f64 operation on exact
// operands). Signs and words such as "inf" are the callers' business.
#include <bit>
#include <cstddef>
#include <cstdint>

namespace kalvix {

namespace decimal_detail {

inline constexpr double POW10_F64[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

inline bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// The exact conversion of the decimal text [first, last) by std::from_chars, with infinity or
// zero where the value lies beyond the f32 range.
float convert_slowly(const char* first, const char* last);

}  // namespace decimal_detail

// Reads an unsigned decimal at p: digits with an optional point and at least one digit before
// or after it, then an optional exponent ("e" or "E", an optional sign, digits); an "e" without
// such digits after it is not part of the number. value becomes the nearest f32: infinity beyond
// the f32 range, zero below it. Returns where the number ends, or nullptr when none starts at p.
[[gnu::always_inline]] inline const char* read_decimal(const char* p, const char* end, float& value) {
    using namespace decimal_detail;
    const char* s = p;
    std::uint64_t m = 0;
    std::size_t digits = 0;
    // The digits wrap past 2^64 when there are many: the count sends such numbers the slow way.
    while (s < end && is_digit(*s)) m = m * 10 + static_cast<unsigned>(*s++ - '0');
    digits = static_cast<std::size_t>(s - p);
    std::int64_t exponent = 0;
    if (s < end && *s == '.') {
        const char* const f = ++s;
        while (s < end && is_digit(*s)) m = m * 10 + static_cast<unsigned>(*s++ - '0');
        exponent = -static_cast<std::int64_t>(s - f);
        digits += static_cast<std::size_t>(s - f);
    }
    if (digits == 0) return nullptr;
    if (s < end && (*s == 'e' || *s == 'E')) {
        const char* e = s + 1;
        bool negative = false;
        if (e < end && (*e == '+' || *e == '-')) negative = *e++ == '-';
        if (e < end && is_digit(*e)) {
            std::int64_t written = 0;
            for (; e < end && is_digit(*e); ++e) {
                // Far beyond any f32 either way; saturating keeps the sum from overflowing.
                if (written < 1'000'000'000) written = written * 10 + (*e - '0');
            }
            exponent += negative ? -written : written;
            s = e;
        }
    }
    if (digits <= 19) {
        if (m == 0) {
            value = 0.0f;
            return s;
        }
        if (m < (std::uint64_t{1} << 53) && exponent >= -22 && exponent <= 22) {
            // Exact operands in f64 and one rounding: the decimal's nearest f64, between 1e-22
            // and 2^53 * 1e22, a normal f32. Rounding it to f32 then rounds the decimal
            // correctly unless it fell exactly halfway between two f32 values.
            const double d = static_cast<double>(m);
            const double x = exponent < 0 ? d / POW10_F64[-exponent] : d * POW10_F64[exponent];
            if ((std::bit_cast<std::uint64_t>(x) & 0x1FFFFFFF) != 0x10000000) {
                value = static_cast<float>(x);
                return s;
            }
        }
    }
    value = convert_slowly(p, s);
    return s;
}

}  // namespace kalvix
