#pragma once
// The decimal-to-f32 conversion of the text readers (OBJ, MTL, ASCII STL): exact, giving the
// f32 nearest to the decimal (ties to even) as std::from_chars does, and quick for the short
// numbers model files are made of. Signs and words such as "inf" are the callers' business.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kalvix {

namespace decimal_detail {

inline constexpr float POW10_F32[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
inline constexpr double POW10_F64[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
inline constexpr std::uint64_t POW10_U64[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

inline bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// Eight text bytes, the first lowest: how many lead with digits (0 to 8).
inline int leading_digits(std::uint64_t x) {
    const std::uint64_t not_digit = ((x & 0xF0F0F0F0F0F0F0F0ull) ^ 0x3030303030303030ull) |
                                    (((x + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull) ^ 0x3030303030303030ull);
    return not_digit == 0 ? 8 : std::countr_zero(not_digit) / 8;
}

// The value of the first n (1 to 8) digits of x.
inline std::uint64_t digits_value(std::uint64_t x, int n) {
    // Borrows from the bytes after the digits only run upwards, and the shift drops them.
    x = (x - 0x3030303030303030ull) << (8 * (8 - n));
    x = x * 10 + (x >> 8);
    return (((x & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
            (((x >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
           32;
}

// The run of digits at p appended to m (which wraps when the run is long: the count then sends
// the number to the slow road); count grows by the run's length.
[[gnu::always_inline]] inline const char* take_digits(const char* p, const char* end, std::uint64_t& m,
                                                      std::size_t& count) {
    while (end - p >= 8) {
        std::uint64_t x;
        std::memcpy(&x, p, 8);
        if constexpr (std::endian::native == std::endian::big) x = std::byteswap(x);
        const int n = leading_digits(x);
        if (n == 0) return p;
        m = m * POW10_U64[n] + digits_value(x, n);
        count += static_cast<std::size_t>(n);
        p += n;
        if (n < 8) return p;
    }
    for (; p < end && is_digit(*p); ++p, ++count) m = m * 10 + static_cast<std::uint64_t>(*p - '0');
    return p;
}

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
    const char* const start = p;
    std::uint64_t m = 0;
    std::size_t digits = 0;
    p = take_digits(p, end, m, digits);
    std::size_t fraction = 0;
    if (p < end && *p == '.') {
        p = take_digits(p + 1, end, m, fraction);
        digits += fraction;
    }
    if (digits == 0) return nullptr;
    std::int64_t exponent = -static_cast<std::int64_t>(fraction);
    if (p < end && (*p == 'e' || *p == 'E')) {
        const char* e = p + 1;
        bool negative = false;
        if (e < end && (*e == '+' || *e == '-')) negative = *e++ == '-';
        if (e < end && is_digit(*e)) {
            std::int64_t written = 0;
            for (; e < end && is_digit(*e); ++e) {
                // Far beyond any f32 either way; saturating keeps the sum from overflowing.
                if (written < 1'000'000'000) written = written * 10 + (*e - '0');
            }
            exponent += negative ? -written : written;
            p = e;
        }
    }
    if (m == 0 && digits <= 19) {
        value = 0.0f;
        return p;
    }
    if (digits <= 19) {
        if (m <= (1u << 24) && exponent >= -10 && exponent <= 10) {
            // Both operands are exact in f32, so the one rounding is the decimal's correct rounding.
            const float f = static_cast<float>(m);
            value = exponent < 0 ? f / POW10_F32[-exponent] : f * POW10_F32[exponent];
            return p;
        }
        if (m < (std::uint64_t{1} << 53) && exponent >= -22 && exponent <= 22) {
            // Exact operands in f64, and a result between 1e-22 and 2^53 * 1e22: a normal f32.
            // Rounding the f64 to f32 then rounds the decimal correctly unless the f64 fell
            // exactly halfway between two f32 values.
            const double d = static_cast<double>(m);
            const double x = exponent < 0 ? d / POW10_F64[-exponent] : d * POW10_F64[exponent];
            if ((std::bit_cast<std::uint64_t>(x) & 0x1FFFFFFF) != 0x10000000) {
                value = static_cast<float>(x);
                return p;
            }
        }
    }
    value = convert_slowly(start, p);
    return p;
}

}  // namespace kalvix
