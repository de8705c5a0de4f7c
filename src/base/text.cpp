/*
 * Converts text between UTF-8, UTF-16 and code points, checks UTF-8 step by step, and trims
 * Unicode white space. Every conversion goes through next_utf8, which decodes one sequence and
 * turns anything ill-formed into U+FFFD, and through append_utf8, which writes the shortest
 * encoding of a code point. Utf8Check keeps its state between calls to feed, so a stream can be
 * checked chunk by chunk and a sequence cut at a chunk boundary carries on into the next chunk;
 * is_utf8 and utf8_error run it over a single buffer. white_space_length recognizes one
 * white-space character at the front of a text, and trim_white_space applies it at both ends.
 */
#include "base/text.hpp"

#include <cstdint>
#include <cstring>

namespace kalvix {

namespace {

// cp must be at most 0x10FFFF; for example, U+00E9 becomes C3 A9, because 0xE9 >> 6 is 3 and 0xE9
// & 0x3F is 0x29.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

constexpr std::uint32_t REPLACEMENT = 0xFFFD;

// Decodes one UTF-8 sequence at text[i]; returns the code point (U+FFFD when invalid) and
// advances i past what was consumed.
std::uint32_t next_utf8(std::string_view text, std::size_t& i) {
    // The caller must ensure that i < text.size().
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int extra;
    std::uint32_t cp;
    std::uint32_t min;
    // C0 and C1 could only start overlong forms, and bytes above F4 would go past U+10FFFF; these,
    // like a stray continuation byte, fall through to the last branch.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        extra = 1, cp = b0 & 0x1Fu, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        extra = 2, cp = b0 & 0x0Fu, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        extra = 3, cp = b0 & 0x07u, min = 0x10000;
    } else {
        ++i;
        return REPLACEMENT;
    }
    std::size_t j = i + 1;
    for (int k = 0; k < extra; ++k, ++j) {
        // On a missing or bad continuation byte, i stops at that byte so it is decoded afresh on
        // the next call: "\xE2A" gives U+FFFD and then 'A'.
        if (j >= text.size() || (static_cast<unsigned char>(text[j]) & 0xC0) != 0x80) {
            i = j;
            return REPLACEMENT;
        }
        cp = (cp << 6) | (static_cast<unsigned char>(text[j]) & 0x3Fu);
    }
    i = j;
    // Here the whole sequence is consumed even when it is rejected; for example, E0 80 80 decodes
    // to 0, which is below min and so is overlong.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return REPLACEMENT;
    return cp;
}

// UTF-16 (two-byte units, surrogates paired) or code points (four-byte units) to UTF-8; lone
// surrogates become U+FFFD.
template <typename Unit>
std::string units_to_utf8(std::basic_string_view<Unit> text) {
    std::string out;
    // One byte per unit covers the all-ASCII case; longer output makes the string grow.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t cp = static_cast<std::uint32_t>(text[i]);
        if constexpr (sizeof(Unit) == 2) {
            // A high surrogate pairs only with a low surrogate right after it: D83D DE00 gives
            // 0x10000 + (0x3D << 10) + 0x200, which is U+1F600.
            if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size()) {
                const auto low = static_cast<std::uint32_t>(text[i + 1]);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                }
            }
        }
        // This catches lone surrogates, and values above U+10FFFF that four-byte units can hold.
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = REPLACEMENT;
        append_utf8(out, cp);
    }
    return out;
}

// UTF-8 to two-byte units (surrogate pairs past U+FFFF) or to code points (four-byte units);
// invalid sequences become U+FFFD.
template <typename Unit>
std::basic_string<Unit> utf8_to_units(std::string_view text) {
    std::basic_string<Unit> out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::uint32_t cp = next_utf8(text, i);
        // Splitting reverses the pairing: for U+1F600, 0xF600 >> 10 is 0x3D, giving D83D, and
        // 0xF600 & 0x3FF is 0x200, giving DE00.
        if (sizeof(Unit) == 2 && cp >= 0x10000) {
            out.push_back(static_cast<Unit>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<Unit>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<Unit>(cp));
        }
    }
    return out;
}

}  // namespace

std::string utf16_to_utf8(std::wstring_view text) { return units_to_utf8(text); }
std::string utf16_to_utf8(std::u16string_view text) { return units_to_utf8(text); }
// The result holds UTF-16 only where wchar_t is two bytes; where wchar_t is four bytes, it holds
// code points.
std::wstring utf8_to_utf16(std::string_view text) { return utf8_to_units<wchar_t>(text); }
std::u16string utf8_to_utf16_units(std::string_view text) { return utf8_to_units<char16_t>(text); }

std::string path_to_display(const std::filesystem::path& path) {
#ifdef _WIN32
    return utf16_to_utf8(path.native());
#else
    // Native path bytes need not be UTF-8, so any ill-formed sequence is shown as U+FFFD.
    const std::string& bytes = path.native();
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) append_utf8(out, next_utf8(bytes, i));
    return out;
#endif
}

// need_ counts the continuation bytes still due, and lo_ and hi_ bound the next one; fed_ counts
// the bytes of earlier calls so that start_ is an offset into the whole stream.
bool Utf8Check::feed(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* const p = bytes.data();
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        if (need_ == 0) {
            // Plain ASCII, nearly all text, eight bytes at a time.
            while (i + 8 <= n) {
                std::uint64_t word;
                std::memcpy(&word, p + i, 8);
                if (word & 0x8080808080808080ull) break;
                i += 8;
            }
            if (i == n) break;
            const std::uint8_t b = p[i];
            if (b < 0x80) {
                ++i;
                continue;
            }
            start_ = fed_ + i;
            have_ = 1;
            ++i;
            if (b >= 0xC2 && b <= 0xDF) {
                need_ = 1;
            } else if (b >= 0xE0 && b <= 0xEF) {
                need_ = 2;
                // No overlong forms and no surrogates.
                if (b == 0xE0) lo_ = 0xA0;
                if (b == 0xED) hi_ = 0x9F;
            } else if (b >= 0xF0 && b <= 0xF4) {
                need_ = 3;
                // No overlong forms and nothing above U+10FFFF.
                if (b == 0xF0) lo_ = 0x90;
                if (b == 0xF4) hi_ = 0x8F;
            } else {
                return false;
            }
        } else {
            const std::uint8_t b = p[i];
            if (b < lo_ || b > hi_) return false;
            ++i;
            ++have_;
            // After the first continuation byte, any byte from 80 to BF is accepted.
            lo_ = 0x80;
            hi_ = 0xBF;
            --need_;
        }
    }
    // fed_ grows only when the whole chunk has been accepted.
    fed_ += n;
    return true;
}

bool is_utf8(std::string_view text) {
    Utf8Check check;
    // feed accepts a text that ends partway through a sequence, so complete must also be asked.
    return check.feed(text) && check.complete();
}

std::optional<std::string> utf8_error(std::span<const std::uint8_t> bytes) {
    Utf8Check check;
    if (!check.feed(bytes)) {
        return "invalid utf-8 sequence of " + std::to_string(check.sequence_length()) + " bytes from index " +
               std::to_string(check.sequence_start());
    }
    if (!check.complete()) return "incomplete utf-8 byte sequence from index " + std::to_string(check.sequence_start());
    return std::nullopt;
}

std::size_t white_space_length(std::string_view t) {
    if (t.empty()) return 0;
    // Past the end, b gives 0, so a cut-off sequence compares unequal instead of being read out of
    // range.
    const auto b = [&](std::size_t i) { return i < t.size() ? static_cast<unsigned char>(t[i]) : 0u; };
    if (b(0) == ' ' || (b(0) >= 0x09 && b(0) <= 0x0D)) return 1;
    // Any other ASCII byte is not white space.
    if (b(0) < 0x80) return 0;
    if (b(0) == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
    if (b(0) == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;
    if (b(0) == 0xE2 && b(1) == 0x80 && (b(2) <= 0x8A || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF)) {
        // b(2) <= 0x8A holds for a missing byte too, which is 0.
        return t.size() >= 3 && b(2) >= 0x80 ? 3 : 0;
    }
    if (b(0) == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;
    if (b(0) == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;
    return 0;
}

std::string_view trim_white_space(std::string_view text) {
    while (const std::size_t n = white_space_length(text)) text.remove_prefix(n);
    while (!text.empty()) {
        std::size_t cut = 0;
        // Suffixes of one to three bytes are tried, shortest first; for C2 A0 at the end, the
        // one-byte suffix A0 gives 0 and the two-byte suffix matches with length 2.
        for (std::size_t n = 1; n <= 3 && n <= text.size(); ++n) {
            if (white_space_length(text.substr(text.size() - n)) == n) {
                cut = n;
                break;
            }
        }
        // Trimming stops at the first tail that is not white space.
        if (cut == 0) break;
        text.remove_suffix(cut);
    }
    return text;
}

}  // namespace kalvix
