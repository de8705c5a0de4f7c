#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <utility>

#include "base/decimal.hpp"
#include "support/random_decimal.hpp"

namespace kalvix {
namespace {

// What std::from_chars makes of the text: where the number ends (nullptr for none) and the
// nearest f32, with infinity or zero where from_chars reports the value out of range (the side
// found from the value as a long double, whose range holds every exponent used here). Signs and
// words ("inf", "nan") are left to the callers of read_decimal: such text holds no number here.
struct Reading {
    const char* stop = nullptr;
    float value = 0.0f;
};

Reading from_chars_reading(std::string_view text) {
    const char* const first = text.data();
    const char* const last = first + text.size();
    Reading out;
    if (text.empty() || (text[0] != '.' && (text[0] < '0' || text[0] > '9'))) return {};
    const auto [stop, ec] = std::from_chars(first, last, out.value, std::chars_format::general);
    if (ec == std::errc::invalid_argument) return {};
    out.stop = stop;
    if (ec == std::errc::result_out_of_range) {
        long double wide = 0;
        const auto [wide_stop, wide_ec] = std::from_chars(first, last, wide, std::chars_format::general);
        EXPECT_TRUE(wide_ec == std::errc() && wide_stop == stop) << text;
        out.value = wide > 1 ? std::numeric_limits<float>::infinity() : 0.0f;
    }
    return out;
}

// read_decimal must agree with from_chars to the bit and to the character.
void expect_same_as_from_chars(std::string_view text) {
    const Reading expected = from_chars_reading(text);
    float value = 1234.5f;
    const char* const stop = read_decimal(text.data(), text.data() + text.size(), value);
    ASSERT_EQ(stop, expected.stop) << '"' << text << '"';
    if (!stop) return;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(value), std::bit_cast<std::uint32_t>(expected.value))
        << '"' << text << "\" read as " << value << ", from_chars gives " << expected.value;
}

TEST(DecimalReader, AgreesWithFromCharsOnEdgeForms) {
    for (const char* text : {
             // forms and where they end
             "0", "00", "0.0", ".5", "5.", ".", "", "e5", ".e5", "1e", "1e+", "1e-", "1E5", "1e+5", "1e-5", "5.e3",
             "1.5x", "1.5e5.3", "2e+x", "12 34", "1..5", "0x10", "1f", "+1", "-1", "inf", "nan", "1e05", "0e999999",
             // the f32 shortcut's edges: 2^24 and powers of ten up to 10
             "16777216", "16777217", "16777218", "16777219", "1e10", "1e11", "1e-10", "1e-11", "0.1", "0.2", "0.3",
             "3.14159265", "1677721.7", "16777.217e3",
             // the f64 shortcut's edges: 2^53, 19 digits, powers of ten up to 22
             "9007199254740992", "9007199254740993", "9999999999999999999", "18446744073709551615",
             "18446744073709551616", "1e22", "1e23", "1e-22", "1e-23", "123456789e22", "0.0000000000000000000001",
             // exactly halfway between two f32 values, and a hair either side
             "1.000000059604644775390625", "1.0000000596046447753906249999", "1.0000000596046447753906250001",
             "16777217.000000001", "16777216.999999999", "33554434", "33554435", "33554436.5",
             // the range: largest f32, overflow, smallest normal and subnormal, underflow
             "3.4028234663852886e38", "3.4028235e38", "3.40282356779733661637539395458142568447e38",
             "3.40282356779733661637539395458142568448e38", "3.4028236e38", "1e39",
             "1.17549435e-38", "1.1754942e-38", "1.4e-45", "1.401298464324817e-45", "7.006492321624085e-46",
             "7.006492321624086e-46", "7e-46", "1e-46",
             // long texts: leading zeros, many digits, digits past the 19th that matter
             "00000000000000000000000001.5", "0.000000000000000000000000000000000000000000001",
             "123456789012345678901234567890", "1.00000000000000000000000000000000000000000000001",
             "0.0000000000000000000000000000000000000000000000000000001e55", "1000000000000000000000e-21"}) {
        expect_same_as_from_chars(text);
    }
    // Exponents beyond every wider type too.
    for (const auto& [text, expected] : {std::pair{"1e1000000000000", std::numeric_limits<float>::infinity()},
                                         std::pair{"0.0001e99999999999999999999", std::numeric_limits<float>::infinity()},
                                         std::pair{"1e-1000000000000", 0.0f},
                                         std::pair{"100000e-99999999999999999999", 0.0f}}) {
        float value = 1.0f;
        const std::string_view view(text);
        EXPECT_EQ(read_decimal(view.data(), view.data() + view.size(), value), view.data() + view.size()) << text;
        EXPECT_EQ(value, expected) << text;
    }
}

TEST(DecimalReader, AgreesWithFromCharsOnRandomText) {
    std::mt19937_64 random(11);
    char buffer[96];
    for (int i = 0; i < 300000; ++i) {
        std::string text;
        switch (i % 3) {
            case 0:
                // Random digits with a point somewhere and an exponent now and then.
                text = testing::random_decimal(random, 24, 50);
                break;
            case 1: {
                // A random f32 written with a random number of digits.
                const float f = std::bit_cast<float>(static_cast<std::uint32_t>(random() & 0x7FFFFFFF));
                if (!std::isfinite(f)) continue;
                std::snprintf(buffer, sizeof buffer, "%.*e", static_cast<int>(random() % 12), static_cast<double>(f));
                text = buffer;
                break;
            }
            default: {
                // The exact midpoint of two neighbouring f32 values, perhaps nudged in its last digit.
                const float f = std::bit_cast<float>(static_cast<std::uint32_t>(random() % 0x7F7FFFFF));
                const double mid = (static_cast<double>(f) +
                                    static_cast<double>(std::nextafter(f, std::numeric_limits<float>::infinity()))) /
                                   2;
                std::snprintf(buffer, sizeof buffer, "%.40e", mid);
                text = buffer;
                const std::size_t e = text.find('e');
                if (random() % 2 && text[e - 1] != '9' && text[e - 1] != '0') {
                    text[e - 1] = static_cast<char>(text[e - 1] + (random() % 2 ? 1 : -1));
                }
                break;
            }
        }
        expect_same_as_from_chars(text);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace kalvix
