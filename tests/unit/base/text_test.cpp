/*
 * Tests utf8_to_utf16 in two ways: against fixed valid and malformed byte sequences, and by round
 * trips with utf16_to_utf8 over random text. The wide helper builds the expected wide string from
 * code points, so the same expectations hold whether wchar_t has 16 or 32 bits.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "base/text.hpp"

namespace kalvix {
namespace {

// Code points as the platform's wide text holds them: UTF-16 where wchar_t has 16 bits (Windows),
// one unit per code point where it has 32.
std::wstring wide(std::u32string_view code_points) {
    std::wstring out;
    for (const char32_t cp : code_points) {
        if (sizeof(wchar_t) == 2 && cp >= 0x10000) {
            // For example, U+1F600 minus 0x10000 is 0xF600. Its top ten bits, 0x3D, give 0xD83D,
            // and its low ten bits, 0x200, give 0xDE00.
            out.push_back(static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<wchar_t>(cp));
        }
    }
    return out;
}

TEST(Utf8ToUtf16, ValidAndInvalidSequences) {
    struct Case {
        const char* what;
        std::string_view utf8;
        std::u32string_view expected;
    } cases[] = {
        {"empty", "", U""},
        {"ASCII with a NUL", std::string_view("a \\\0z", 5), std::u32string_view(U"a \\\0z", 5)},
        {"two bytes", "caf\xC3\xA9", U"caf\u00E9"},
        {"three bytes", "\xE2\x82\xAC 5", U"\u20AC 5"},
        {"four bytes: a surrogate pair", "x\xF0\x9F\x98\x80y", U"x\U0001F600y"},
        {"the last code point", "\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
        {"a lone continuation byte", "a\x80z", U"a\uFFFDz"},
        {"bytes that never lead", "\xC0\xAF\xF5\xFF", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"cut short at the end", "ab\xE2\x82", U"ab\uFFFD"},
        {"cut short by another character", "\xE2\x82" "A\xF0\x9F" "B", U"\uFFFDA\uFFFDB"},
        {"overlong", "\xE0\x80\xAF.\xF0\x80\x80\xAF", U"\uFFFD.\uFFFD"},
        {"an encoded surrogate", "\xED\xA0\x80", U"\uFFFD"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD"},
    };
    // The case with an embedded NUL shows that lengths come from the view and not from a
    // terminator. The malformed cases fix how many U+FFFD each bad run yields.
    for (const Case& c : cases) EXPECT_EQ(utf8_to_utf16(c.utf8), wide(c.expected)) << c.what;
}

TEST(Utf8ToUtf16, RoundTripsThroughUtf16ToUtf8) {
    // Random text from every length class, with code points next to the surrogates and the ends.
    std::mt19937 rng(7);
    const char32_t edges[] = {0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFD, 0xFFFF, 0x10000, 0x10FFFF};
    for (int round = 0; round < 200; ++round) {
        std::u32string text;
        for (int k = 0; k < 12; ++k) {
            char32_t cp = rng() % 4 == 0 ? edges[rng() % std::size(edges)] : static_cast<char32_t>(rng() % 0x110000);
            // Surrogate code points have no UTF-8 form and would break the round trip, so they are
            // replaced by a plain letter.
            if (cp >= 0xD800 && cp <= 0xDFFF) cp = 'S';
            text.push_back(cp);
        }
        const std::wstring units = wide(text);
        const std::string utf8 = utf16_to_utf8(units);
        // Both directions are checked: UTF-16 through UTF-8 and back keeps the units, and UTF-8
        // through UTF-16 and back keeps the bytes.
        EXPECT_EQ(utf8_to_utf16(utf8), units) << "round " << round;
        EXPECT_EQ(utf16_to_utf8(utf8_to_utf16(utf8)), utf8) << "round " << round;
    }
}

}  // namespace
}  // namespace kalvix
