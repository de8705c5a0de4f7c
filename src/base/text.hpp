#pragma once
// Text inside the program is UTF-8: its checks, white space, and the conversions at the
// platform edge.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kalvix {

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD. (wchar_t holds UTF-16 on Windows and whole
// code points elsewhere; char16_t is UTF-16 everywhere.)
std::string utf16_to_utf8(std::wstring_view text);
std::string utf16_to_utf8(std::u16string_view text);
// UTF-8 to UTF-16; invalid sequences become U+FFFD.
std::wstring utf8_to_utf16(std::string_view text);
// UTF-8 to UTF-16 code units whatever the width of wchar_t, as Windows calls take them.
std::u16string utf8_to_utf16_units(std::string_view text);
// A path as text for the user, with U+FFFD for what does not convert.
std::string path_to_display(const std::filesystem::path& path);

// UTF-8 checked piece by piece, a sequence may straddle two pieces. Overlong forms, surrogates
// and values above U+10FFFF are refused.
class Utf8Check {
public:
    // False once the bytes fed so far are not UTF-8; feed nothing more then.
    bool feed(std::span<const std::uint8_t> bytes);
    bool feed(std::string_view text) {
        return feed(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    // True when no sequence is left unfinished.
    bool complete() const { return need_ == 0; }
    // The last sequence begun (the faulty one after a failure, the unfinished one at an
    // incomplete end): where it starts, counted over all pieces, and how many of its bytes count
    // as the fault (1 for a byte that starts no sequence).
    std::uint64_t sequence_start() const { return start_; }
    std::size_t sequence_length() const { return have_; }

private:
    std::uint64_t fed_ = 0;
    std::uint64_t start_ = 0;
    std::uint8_t have_ = 0;
    std::uint8_t need_ = 0;
    std::uint8_t lo_ = 0x80;  // the range of the next continuation byte
    std::uint8_t hi_ = 0xBF;
};

// Whether the bytes are UTF-8 as a whole.
bool is_utf8(std::string_view text);

// Why bytes are not UTF-8 ("invalid utf-8 sequence of N bytes from index I" or "incomplete
// utf-8 byte sequence from index I"), or nothing when they are.
std::optional<std::string> utf8_error(std::span<const std::uint8_t> bytes);

// The length of the Unicode white-space character that text starts with, 0 when there is none:
// tab, line feed, vertical tab, form feed, carriage return, space, U+0085, U+00A0, U+1680,
// U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
std::size_t white_space_length(std::string_view text);

// text without white space at either end.
std::string_view trim_white_space(std::string_view text);

}  // namespace kalvix
