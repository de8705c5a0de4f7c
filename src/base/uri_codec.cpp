/*
 * Decodes the text of glTF URIs into bytes, either by percent escapes or by strict Base64. Both
 * walk the text in pieces of URI_CODEC_PIECE bytes and ask the cancel check between pieces, never
 * before the first. The Base64 decoder first checks every symbol and then the padding, and only
 * then decodes, so a faulty text gives an error and no partial output. Decoding takes whole
 * four-symbol groups first, then the short tail that the padding stood for.
 */
#include "base/uri_codec.hpp"

#include <algorithm>
#include <array>

namespace kalvix {
namespace {

// Gives the value of one hexadecimal digit of either case, or -1 for any other character, so the
// caller copies such an escape as plain text.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Maps each byte to its place in the standard alphabet. Every other byte, "=" included, maps to
// -1, so a "=" before the trailing padding counts as an invalid symbol.
constexpr std::array<std::int8_t, 256> base64_table() {
    std::array<std::int8_t, 256> table{};
    for (auto& v : table) v = -1;
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    }
    return table;
}

constexpr auto BASE64 = base64_table();

// percent_decode into out, asking cancelled before every piece of the text after the first;
// false when it said yes.
bool decode_percent(std::string_view text, CancelCheck cancelled, ByteList& out) {
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (i != 0 && cancelled()) return false;
        // An escape may end a little past the piece.
        const std::size_t piece_end = std::min(text.size(), i + URI_CODEC_PIECE);
        for (; i < piece_end; ++i) {
            // An escape needs both digits to be present. A "%" among the last two bytes, or one
            // followed by a non-digit as in "%4G", is copied as it is.
            if (text[i] == '%' && i + 2 < text.size()) {
                const int hi = hex_value(text[i + 1]);
                const int lo = hex_value(text[i + 2]);
                if (hi >= 0 && lo >= 0) {
                    // For example, "%2f" gives 2 * 16 + 15 = 47.
                    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
                    // Steps over the two digits so they are not copied again; together with the
                    // loop's own step, i lands just after the escape.
                    i += 2;
                    continue;
                }
            }
            out.push_back(static_cast<std::uint8_t>(text[i]));
        }
    }
    return true;
}

}  // namespace

ByteList percent_decode(std::string_view text) {
    ByteList out;
    decode_percent(text, {}, out);
    return out;
}

Result<ByteList> percent_decode(std::string_view text, CancelCheck cancelled) {
    ByteList out;
    // A cancelled walk throws away the bytes it has already decoded.
    if (!decode_percent(text, cancelled, out)) return fail(LOAD_CANCELLED);
    return out;
}

Result<ByteList> base64_decode(std::span<const std::uint8_t> text) { return base64_decode(text, {}); }

Result<ByteList> base64_decode(std::span<const std::uint8_t> text, CancelCheck cancelled) {
    std::size_t padding = 0;
    while (padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    // The trailing "=" are counted from the end and left out, and every byte before them must be a
    // symbol of the alphabet.
    const std::size_t symbols = text.size() - padding;
    for (std::size_t from = 0; from < symbols; from += URI_CODEC_PIECE) {
        if (from != 0 && cancelled()) return fail(LOAD_CANCELLED);
        const std::size_t piece_end = std::min(symbols, from + URI_CODEC_PIECE);
        for (std::size_t i = from; i < piece_end; ++i) {
            // Any byte outside the alphabet fails here with its value and offset, including a "="
            // or white space among the symbols.
            if (BASE64[text[i]] < 0) {
                return fail("Invalid symbol " + std::to_string(text[i]) + ", offset " + std::to_string(i) + ".");
            }
        }
    }
    // Symbols are checked before padding, so a text with both a bad symbol and bad padding reports
    // the symbol.
    if (padding > 2) return fail("Invalid padding");
    const std::size_t tail = symbols % 4;
    // A single leftover symbol carries only six bits, less than a byte, so no padding can complete
    // it.
    if (tail == 1) return fail("Invalid input length: " + std::to_string(text.size()));
    // A group of two symbols carries one byte and needs "==", three carry two bytes and need "=".
    const std::size_t needed = tail == 0 ? 0 : 4 - tail;
    if (padding != needed) return fail("Invalid padding");
    if (tail != 0) {
        const std::uint8_t last = text[symbols - 1];
        // Two symbols give 12 bits for one byte and three give 18 bits for two bytes, leaving the
        // low 4 or 2 bits of the last symbol unused. "QQ==" passes because Q is 16 and 16 & 0x0F
        // is 0, while "QR==" fails because 17 & 0x0F is 1.
        const int unused_mask = tail == 2 ? 0x0F : 0x03;
        if ((BASE64[last] & unused_mask) != 0) {
            return fail("Invalid last symbol " + std::to_string(last) + ", offset " + std::to_string(symbols - 1) +
                        ".");
        }
    }
    ByteList out;
    // Reserves three bytes for each full group, plus at most two bytes from the tail.
    out.reserve(symbols / 4 * 3 + 2);
    std::size_t i = 0;
    for (; i + 4 <= symbols; i += 4) {
        // URI_CODEC_PIECE is a whole number of groups.
        if (i % URI_CODEC_PIECE == 0 && i != 0 && cancelled()) return fail(LOAD_CANCELLED);
        // Packs four 6-bit values into 24 bits, then writes them out as three bytes, highest byte
        // first.
        const std::uint32_t group = static_cast<std::uint32_t>(BASE64[text[i]]) << 18 |
                                    static_cast<std::uint32_t>(BASE64[text[i + 1]]) << 12 |
                                    static_cast<std::uint32_t>(BASE64[text[i + 2]]) << 6 |
                                    static_cast<std::uint32_t>(BASE64[text[i + 3]]);
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        out.push_back(static_cast<std::uint8_t>(group >> 8));
        out.push_back(static_cast<std::uint8_t>(group));
    }
    if (tail != 0) {
        std::uint32_t group = 0;
        // The tail's symbols fill the top of a group just as in a full group. For "QQ==", 16 << 18
        // | 16 << 12 shifted down by 16 gives 65.
        for (std::size_t k = 0; k < tail; ++k) group |= static_cast<std::uint32_t>(BASE64[text[i + k]]) << (18 - 6 * k);
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        if (tail == 3) out.push_back(static_cast<std::uint8_t>(group >> 8));
    }
    return out;
}

}  // namespace kalvix
