#pragma once
// Random decimal text for checking number readers against std::from_chars: 1 to max_digits
// digits with a point somewhere (or none), and now and then an exponent within +-exponent_span.
#include <random>
#include <string>

namespace kalvix::testing {

inline std::string random_decimal(std::mt19937_64& random, int max_digits, int exponent_span) {
    std::string text;
    const int digits = 1 + static_cast<int>(random() % static_cast<unsigned>(max_digits));
    const int point = static_cast<int>(random() % static_cast<unsigned>(digits + 2));
    for (int d = 0; d < digits; ++d) {
        if (d == point) text.push_back('.');
        text.push_back(static_cast<char>('0' + random() % 10));
    }
    if (random() % 2) {
        text.push_back('e');
        text += std::to_string(static_cast<int>(random() % static_cast<unsigned>(2 * exponent_span)) - exponent_span);
    }
    return text;
}

}  // namespace kalvix::testing
