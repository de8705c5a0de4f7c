#include "formats/stl/stl.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "base/decimal.hpp"
#include "base/text.hpp"
#include "formats/importers.hpp"
#include "platform/file.hpp"

namespace kalvix {

namespace {

constexpr const char* SHORT_BINARY = "failed to fill whole buffer";
constexpr const char* INVALID_UTF8 = "stream did not contain valid UTF-8";
constexpr const char* INVALID_FLOAT = "invalid float literal";
// Indices are u32 and 0 marks a free hash slot, so the last index stays unused.
constexpr std::size_t MAX_VERTICES = std::numeric_limits<std::uint32_t>::max() - 1;
constexpr const char* TOO_MANY_VERTICES = "The model has too many vertices.";

// ---------------------------------------------------------------- UTF-8

bool is_ascii(std::string_view text) {
    const char* p = text.data();
    std::size_t n = text.size();
    std::uint64_t any = 0;
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        any |= word;
    }
    for (; n > 0; ++p, --n) any |= static_cast<unsigned char>(*p);
    return (any & 0x8080808080808080ull) == 0;
}

// ---------------------------------------------------------------- words

constexpr std::array<bool, 256> ASCII_SPACE = [] {
    std::array<bool, 256> table{};
    for (int c : {'\t', '\n', '\v', '\f', '\r', ' '}) table[static_cast<std::size_t>(c)] = true;
    return table;
}();

// White space within a line.
constexpr std::array<bool, 256> ASCII_BLANK = [] {
    std::array<bool, 256> table = ASCII_SPACE;
    table['\n'] = false;
    return table;
}();

bool ascii_space(char c) { return ASCII_SPACE[static_cast<unsigned char>(c)]; }

// Length of the white-space character at p in valid UTF-8, or 0 when it is none.
std::size_t space_length(const unsigned char* p, const unsigned char* end) {
    if (p[0] < 0x80) return ASCII_SPACE[p[0]] ? 1 : 0;
    return white_space_length(std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p)));
}

std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

// Calls sink(word) for each white-space separated word of a valid UTF-8 line until sink returns
// false. Lines of plain ASCII, nearly all of them, take the short path.
template <class Sink>
void split_words(std::string_view line, bool ascii, Sink&& sink) {
    const char* p = line.data();
    const char* end = p + line.size();
    if (ascii) {
        for (;;) {
            while (p < end && ascii_space(*p)) ++p;
            if (p == end) return;
            const char* start = p;
            while (p < end && !ascii_space(*p)) ++p;
            if (!sink(std::string_view(start, static_cast<std::size_t>(p - start)))) return;
        }
    }
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    const auto* uend = reinterpret_cast<const unsigned char*>(end);
    for (;;) {
        while (u < uend) {
            const std::size_t n = space_length(u, uend);
            if (n == 0) break;
            u += n;
        }
        if (u == uend) return;
        const auto* start = u;
        while (u < uend && space_length(u, uend) == 0) u += sequence_length(*u);
        if (!sink(std::string_view(reinterpret_cast<const char*>(start), static_cast<std::size_t>(u - start)))) {
            return;
        }
    }
}

// The first words of a line; count goes one past the capacity when there are more.
struct Words {
    static constexpr std::size_t CAPACITY = 5;
    std::array<std::string_view, CAPACITY> word;
    std::size_t count = 0;

    bool is(std::string_view a) const { return count == 1 && word[0] == a; }
    bool is(std::string_view a, std::string_view b) const { return count == 2 && word[0] == a && word[1] == b; }
};

void append_quoted(std::string& out, std::string_view word) {
    static constexpr char HEX[] = "0123456789abcdef";
    out.push_back('"');
    for (const char c : word) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (u < 0x20 || u == 0x7F) {
            out += "\\u{";
            if (u >= 0x10) out.push_back(HEX[u >> 4]);
            out.push_back(HEX[u & 0xF]);
            out.push_back('}');
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
}

// ["w1", "w2"], the way every message shows the words of a line.
std::string word_list(std::string_view line) {
    std::string out = "[";
    bool first = true;
    split_words(line, is_ascii(line), [&](std::string_view word) {
        if (!first) out += ", ";
        first = false;
        append_quoted(out, word);
        return true;
    });
    out.push_back(']');
    return out;
}

// ---------------------------------------------------------------- numbers

bool equals_ignoring_case(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool parse_stl_number(std::string_view word, float& value) {
    const char* p = word.data();
    const char* const end = p + word.size();
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (p == end) return false;
    float result = 0.0f;
    if (!is_digit(*p) && *p != '.') {
        const std::string_view rest(p, static_cast<std::size_t>(end - p));
        if (equals_ignoring_case(rest, "inf") || equals_ignoring_case(rest, "infinity")) {
            result = std::numeric_limits<float>::infinity();
        } else if (equals_ignoring_case(rest, "nan")) {
            result = std::numeric_limits<float>::quiet_NaN();
        } else {
            return false;
        }
    } else {
        if (read_decimal(p, end, result) != end) return false;
    }
    value = negative ? -result : result;
    return true;
}

namespace {

// ---------------------------------------------------------------- shared corners

std::uint32_t load_u32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
    return v;
}

// A corner's three coordinates as bit patterns, x and y in one word.
struct Corner {
    std::uint64_t xy;
    std::uint32_t z;
};

Corner corner_at(const std::uint8_t* p) {
    return {load_u32(p) | static_cast<std::uint64_t>(load_u32(p + 4)) << 32, load_u32(p + 8)};
}

Corner corner_of(const Vec3& v) {
    return {std::bit_cast<std::uint32_t>(v[0]) | static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(v[1])) << 32,
            std::bit_cast<std::uint32_t>(v[2])};
}

// Finds each corner's index by its bit pattern, appending corners not seen before. Open addressing
// with linear probing over slots of (hash tag << 32 | index + 1), 0 when free. The tag is the
// hash's top half and the slot position its top bits, so most visits to vertices that only share
// a slot are spared, and growing walks the old slots in order without touching the vertices.
// Meshes name most corners again soon after their first use, so a small direct-mapped cache of
// recent corners, which stays in the processor's cache, answers most lookups first.
class VertexTable {
public:
    VertexTable(std::vector<Vec3>& vertices, std::uint64_t seed) : vertices_(vertices), seed_(seed) {
        resize(10);
    }

    std::uint64_t hash(const Corner& c) const {
        std::uint64_t h = (c.xy ^ seed_) * 0x9E3779B97F4A7C15ull;
        h ^= (h >> 32) ^ c.z;
        return h * 0xD6E8FEB86659FD93ull;
    }

    // Hints that the corner with this hash is looked up soon: first where it is most likely
    // found, then, closer to the lookup, where it is kept for good.
    void prefetch_recent(std::uint64_t h) const { __builtin_prefetch(&recent_[recent_at(h)]); }
    void prefetch(std::uint64_t h) const { __builtin_prefetch(slots_.data() + position(h)); }

    [[gnu::always_inline]] std::uint32_t index_of(const Corner& c, std::uint64_t h) {
        const Recent& recent = recent_[recent_at(h)];
        if (recent.index != 0 && recent.xy == c.xy && recent.z == c.z) return recent.index - 1;
        const std::uint32_t index = lookup(c, h);
        // After the lookup: growing may have renewed the cache.
        recent_[recent_at(h)] = {c.xy, c.z, index + 1};
        return index;
    }

    [[gnu::always_inline]] std::uint32_t lookup(const Corner& c, std::uint64_t h) {
        const std::uint64_t tag = h & TAG;
        std::size_t i = position(h);
        for (;;) {
            const std::uint64_t slot = slots_[i];
            if (slot == 0) break;
            if ((slot & TAG) == tag) {
                const auto index = static_cast<std::uint32_t>(slot) - 1;
                if (same(vertices_[index], c)) return index;
            }
            i = (i + 1) & mask_;
        }
        return insert(c, tag, i);
    }

    std::uint32_t index_of(const Corner& c) { return index_of(c, hash(c)); }

private:
    static constexpr std::uint64_t TAG = 0xFFFFFFFF00000000ull;
    static constexpr std::size_t RECENT = 16384;
    struct Recent {
        std::uint64_t xy = 0;
        std::uint32_t z = 0;
        std::uint32_t index = 0;  // + 1, 0 when empty
    };

    std::size_t position(std::uint64_t h) const { return static_cast<std::size_t>(h >> shift_); }
    std::size_t recent_at(std::uint64_t h) const { return (h >> 24) & (recent_.size() - 1); }

    // 2^bits free slots, and an empty recent cache of up to as many entries.
    void resize(unsigned bits) {
        slots_.assign(std::size_t{1} << bits, 0);
        mask_ = slots_.size() - 1;
        shift_ = 64 - bits;
        if (recent_.size() < RECENT) recent_.assign(std::min(slots_.size(), RECENT), Recent{});
    }

    // A new vertex into the free slot i.
    [[gnu::noinline]] std::uint32_t insert(const Corner& c, std::uint64_t tag, std::size_t i) {
        const auto index = static_cast<std::uint32_t>(vertices_.size());
        vertices_.push_back(Vec3{std::bit_cast<float>(static_cast<std::uint32_t>(c.xy)),
                                 std::bit_cast<float>(static_cast<std::uint32_t>(c.xy >> 32)), std::bit_cast<float>(c.z)});
        slots_[i] = tag | (index + 1);
        if (vertices_.size() * 2 > slots_.size()) grow();
        return index;
    }

    static bool same(const Vec3& v, const Corner& c) {
        const Corner k = corner_of(v);
        return ((k.xy ^ c.xy) | (k.z ^ c.z)) == 0;
    }

    void grow() {
        std::vector<std::uint64_t> old;
        old.swap(slots_);
        resize(65 - shift_);
        for (const std::uint64_t slot : old) {
            if (slot == 0) continue;
            // Beyond 32 position bits the tag no longer holds the position.
            const std::uint64_t h = shift_ >= 32 ? slot : hash(corner_of(vertices_[static_cast<std::uint32_t>(slot) - 1]));
            std::size_t i = position(h);
            while (slots_[i] != 0) i = (i + 1) & mask_;
            slots_[i] = slot;
        }
    }

    std::vector<Vec3>& vertices_;
    std::vector<std::uint64_t> slots_;
    std::vector<Recent> recent_;
    std::size_t mask_ = 0;
    unsigned shift_ = 0;
    // Varies per load so that a file cannot be made to collide on purpose; the result does not
    // depend on it.
    std::uint64_t seed_;
};

std::uint64_t load_seed(const void* local) {
    const auto ticks = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return (ticks * 0x9E3779B97F4A7C15ull) ^ static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(local));
}

// ---------------------------------------------------------------- the reader

class Reader {
public:
    explicit Reader(ByteSource& source) : source_(source), table_(mesh_.vertices, load_seed(this)) {}

    Result<StlMesh> run() {
        const bool ascii = is_ascii_file();
        if (auto back = source_.rewind(); !back) return std::unexpected(std::move(back.error()));
        pos_ = end_ = 0;
        auto read = ascii ? read_ascii() : read_binary();
        if (!read) return std::unexpected(std::move(read.error()));
        return std::move(mesh_);
    }

private:
    // ---- buffer

    // Reads once into the free tail of the buffer; false at the end of the data.
    Result<bool> refill() {
        auto got = source_.read(buffer_.data() + end_, buffer_.size() - end_);
        if (!got) return std::unexpected(std::move(got.error()));
        end_ += *got;
        return *got != 0;
    }

    // Moves the unread bytes to the front and reads until at least need of them are there or
    // the data ends.
    Result<void> fill_at_least(std::size_t need) {
        if (pos_ != 0) {
            std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
            end_ -= pos_;
            pos_ = 0;
        }
        while (end_ < need) {
            auto more = refill();
            if (!more) return std::unexpected(std::move(more.error()));
            if (!*more) break;
        }
        return {};
    }

    // ---- format decision

    // The first line (up to and including the first line feed, or all of the data) is valid
    // UTF-8 and begins with "solid ". A read failure counts as binary, as does anything else.
    bool is_ascii_file() {
        static constexpr std::string_view PREFIX = "solid ";
        std::size_t matched = 0;
        Utf8Check check;
        for (;;) {
            pos_ = end_ = 0;
            auto more = refill();
            if (!more) return false;
            if (!*more) break;
            const auto* lf = static_cast<const std::uint8_t*>(std::memchr(buffer_.data(), '\n', end_));
            const std::size_t length = lf ? static_cast<std::size_t>(lf - buffer_.data()) + 1 : end_;
            for (std::size_t i = 0; i < length && matched < PREFIX.size(); ++i, ++matched) {
                if (buffer_[i] != static_cast<std::uint8_t>(PREFIX[matched])) return false;
            }
            if (!check.feed(std::span(buffer_.data(), length))) return false;
            if (lf) break;
        }
        return matched == PREFIX.size() && check.complete();
    }

    // ---- binary

    Result<void> read_binary() {
        constexpr std::size_t HEADER = 84;
        constexpr std::size_t FACET = 50;
        if (auto filled = fill_at_least(HEADER); !filled) return filled;
        if (end_ < HEADER) return fail(SHORT_BINARY);
        std::uint32_t remaining = load_u32(buffer_.data() + 80);
        pos_ = HEADER;
        while (remaining > 0) {
            if (end_ - pos_ < FACET) {
                if (auto filled = fill_at_least(FACET); !filled) return filled;
                if (end_ - pos_ < FACET) return fail(SHORT_BINARY);
            }
            const std::size_t count = std::min<std::size_t>(remaining, (end_ - pos_) / FACET);
            if (mesh_.vertices.size() > MAX_VERTICES - 3 * count) return fail(TOO_MANY_VERTICES);
            // Hash the whole batch first so that each slot can be fetched well before it is needed.
            const std::uint8_t* facet = buffer_.data() + pos_;
            for (std::size_t n = 0; n < count; ++n, facet += FACET) {
                // The normal (the first 12 bytes) and the attribute word are not used.
                for (std::size_t k = 0; k < 3; ++k) {
                    batch_[3 * n + k] = corner_at(facet + 12 + 12 * k);
                    hashes_[3 * n + k] = table_.hash(batch_[3 * n + k]);
                    table_.prefetch_recent(hashes_[3 * n + k]);
                }
            }
            // Past the batch, slot 0 is fetched for nothing rather than testing every time.
            std::fill_n(hashes_.begin() + 3 * count, PREFETCH, 0);
            for (std::size_t k = 0; k < PREFETCH; ++k) table_.prefetch(hashes_[k]);
            const std::size_t first = mesh_.facets.size();
            // Doubling in powers of two, as one facet at a time would.
            if (first + count > mesh_.facets.capacity()) mesh_.facets.reserve(std::bit_ceil(first + count));
            mesh_.facets.resize(first + count);
            StlFacet* out = mesh_.facets.data() + first;
            for (std::size_t n = 0; n < count; ++n) {
                for (std::size_t k = 0; k < 3; ++k) {
                    const std::size_t at = 3 * n + k;
                    table_.prefetch(hashes_[at + PREFETCH]);
                    out[n][k] = table_.index_of(batch_[at], hashes_[at]);
                }
            }
            pos_ += count * FACET;
            remaining -= static_cast<std::uint32_t>(count);
        }
        return {};
    }

    // ---- ASCII

    // The next line without its line feed, kept in the buffer or, when longer than the buffer,
    // in spill_; valid until the next call. False at the end of the data.
    Result<bool> next_line(std::string_view& line) {
        if (pos_ == end_) {
            pos_ = end_ = 0;
            auto more = refill();
            if (!more) return std::unexpected(std::move(more.error()));
            if (!*more) return false;
        }
        std::size_t searched = pos_;
        for (;;) {
            const auto* lf =
                static_cast<const std::uint8_t*>(std::memchr(buffer_.data() + searched, '\n', end_ - searched));
            if (lf) {
                const auto at = static_cast<std::size_t>(lf - buffer_.data());
                line = std::string_view(reinterpret_cast<const char*>(buffer_.data()) + pos_, at - pos_);
                pos_ = at + 1;
                return true;
            }
            if (pos_ == 0 && end_ == buffer_.size()) return long_line(line);
            searched = end_ - pos_;
            if (auto filled = fill_at_least(0); !filled) return std::unexpected(std::move(filled.error()));
            auto more = refill();
            if (!more) return std::unexpected(std::move(more.error()));
            if (!*more) {
                line = std::string_view(reinterpret_cast<const char*>(buffer_.data()), end_);
                pos_ = end_;
                return true;
            }
        }
    }

    // A line that does not fit the buffer is gathered in spill_.
    Result<bool> long_line(std::string_view& line) {
        spill_.assign(reinterpret_cast<const char*>(buffer_.data()), end_);
        for (;;) {
            pos_ = end_ = 0;
            auto more = refill();
            if (!more) return std::unexpected(std::move(more.error()));
            if (!*more) break;
            const auto* lf = static_cast<const std::uint8_t*>(std::memchr(buffer_.data(), '\n', end_));
            const std::size_t length = lf ? static_cast<std::size_t>(lf - buffer_.data()) : end_;
            spill_.append(reinterpret_cast<const char*>(buffer_.data()), length);
            if (lf) {
                pos_ = length + 1;
                break;
            }
        }
        line = spill_;
        return true;
    }

    Result<void> skip_first_line() {
        for (;;) {
            const auto* lf =
                static_cast<const std::uint8_t*>(std::memchr(buffer_.data() + pos_, '\n', end_ - pos_));
            if (lf) {
                pos_ = static_cast<std::size_t>(lf - buffer_.data()) + 1;
                return {};
            }
            pos_ = end_ = 0;
            auto more = refill();
            if (!more) return std::unexpected(std::move(more.error()));
            if (!*more) return {};
        }
    }

    // The next line that has words; false at the end of the data.
    Result<bool> next_words(Words& words, std::string_view& line) {
        for (;;) {
            auto got = next_line(line);
            if (!got) return got;
            if (!*got) return false;
            const bool ascii = is_ascii(line);
            if (!ascii && !is_utf8(line)) return fail(INVALID_UTF8);
            words.count = 0;
            split_words(line, ascii, [&](std::string_view word) {
                if (words.count < Words::CAPACITY) words.word[words.count] = word;
                return ++words.count <= Words::CAPACITY;
            });
            if (words.count > 0) return true;
        }
    }

    // Each number of a facet must be a finite f32.
    static Result<float> finite_number(std::string_view word) {
        float value;
        if (!parse_stl_number(word, value)) return fail(INVALID_FLOAT);
        if (std::isnan(value)) return fail("expected finite f32, got NaN which is Nan");
        if (std::isinf(value)) {
            return fail(value < 0 ? "expected finite f32, got -inf which is Infinite"
                                  : "expected finite f32, got inf which is Infinite");
        }
        return value;
    }

    // One of the fixed lines "outer loop", "endloop" and "endfacet".
    Result<void> expect_line(std::string_view a, std::string_view b, const char* list) {
        Words words;
        std::string_view line;
        auto got = next_words(words, line);
        if (!got) return std::unexpected(std::move(got.error()));
        if (!*got) return fail(std::string("EOF while expecting ") + list);
        if (b.empty() ? !words.is(a) : !words.is(a, b)) {
            return fail(std::string("expected ") + list + ", got " + word_list(line));
        }
        return {};
    }

    // ---- ASCII, the short way

    static const char* skip_blanks(const char* p, const char* end) {
        while (p < end && ASCII_BLANK[static_cast<unsigned char>(*p)]) ++p;
        return p;
    }

    // The steps below take and give nullptr once the shape did not match.

    // The word at p followed by white space; returns where the word ends.
    static const char* keyword(const char* p, const char* end, std::string_view word) {
        if (!p) return nullptr;
        p = skip_blanks(p, end);
        if (static_cast<std::size_t>(end - p) <= word.size() || std::memcmp(p, word.data(), word.size()) != 0) {
            return nullptr;
        }
        p += word.size();
        return ascii_space(*p) ? p : nullptr;
    }

    // Blanks up to and including the line feed.
    static const char* line_end(const char* p, const char* end) {
        if (!p) return nullptr;
        p = skip_blanks(p, end);
        return p < end && *p == '\n' ? p + 1 : nullptr;
    }

    // A finite decimal word at p.
    [[gnu::always_inline]] static const char* finite_decimal(const char* p, const char* end, float& value) {
        if (!p) return nullptr;
        p = skip_blanks(p, end);
        const bool negative = p < end && *p == '-';
        if (p < end && (*p == '-' || *p == '+')) ++p;
        float result = 0.0f;
        p = read_decimal(p, end, result);
        if (!p || p == end || !ascii_space(*p)) return nullptr;
        if (!std::isfinite(result)) return nullptr;
        value = negative ? -result : result;
        return p;
    }

    // Reads one facet of the usual shape straight from the buffer: ASCII words separated by
    // blanks, decimal numbers, no blank lines, all of it before the end of the buffer. Anything
    // else leaves the buffer and the mesh as they were, and the facet is read the long way, which
    // gives the same mesh or the exact message.
    bool short_facet() {
        const char* const base = reinterpret_cast<const char*>(buffer_.data());
        const char* const end = base + end_;
        const char* p = keyword(keyword(base + pos_, end, "facet"), end, "normal");
        float unused;
        for (int k = 0; k < 3; ++k) p = finite_decimal(p, end, unused);
        p = line_end(keyword(keyword(line_end(p, end), end, "outer"), end, "loop"), end);
        std::array<Corner, 3> corners;
        for (std::size_t k = 0; k < 3 && p; ++k) {
            Vec3 v{};
            p = keyword(p, end, "vertex");
            for (std::size_t axis = 0; axis < 3; ++axis) p = finite_decimal(p, end, v[axis]);
            p = line_end(p, end);
            corners[k] = corner_of(v);
        }
        p = line_end(keyword(line_end(keyword(p, end, "endloop"), end), end, "endfacet"), end);
        if (!p || mesh_.vertices.size() > MAX_VERTICES - 3) return false;
        pos_ = static_cast<std::size_t>(p - base);
        std::array<std::uint64_t, 3> hashes;
        for (std::size_t k = 0; k < 3; ++k) {
            hashes[k] = table_.hash(corners[k]);
            table_.prefetch(hashes[k]);
        }
        StlFacet triangle;
        for (std::size_t k = 0; k < 3; ++k) triangle[k] = table_.index_of(corners[k], hashes[k]);
        mesh_.facets.push_back(triangle);
        return true;
    }

    // Keeps at least a few facets' worth of text in the buffer while the data lasts.
    Result<void> top_up() {
        if (ended_ || end_ - pos_ >= 1024) return {};
        const std::size_t had = end_ - pos_;
        if (auto filled = fill_at_least(buffer_.size()); !filled) return filled;
        ended_ = end_ - pos_ == had;
        return {};
    }

    // ---- ASCII, the long way

    Result<void> read_ascii() {
        if (auto skipped = skip_first_line(); !skipped) return skipped;
        Words words;
        std::string_view line;
        for (;;) {
            if (auto topped = top_up(); !topped) return topped;
            if (short_facet()) continue;
            auto got = next_words(words, line);
            if (!got) return std::unexpected(std::move(got.error()));
            if (!*got) return fail("EOF while expecting facet or endsolid.");
            if (words.word[0] == "endsolid") return {};
            if (words.count != 5 || words.word[0] != "facet" || words.word[1] != "normal") {
                return fail("invalid facet header: " + word_list(line));
            }
            for (std::size_t k = 2; k < 5; ++k) {
                if (auto n = finite_number(words.word[k]); !n) return std::unexpected(std::move(n.error()));
            }
            if (auto loop = expect_line("outer", "loop", R"(["outer", "loop"])"); !loop) return loop;

            if (mesh_.vertices.size() > MAX_VERTICES - 3) return fail(TOO_MANY_VERTICES);
            StlFacet corners;
            for (int k = 0; k < 3; ++k) {
                got = next_words(words, line);
                if (!got) return std::unexpected(std::move(got.error()));
                if (!*got) return fail("EOF while expecting vertex");
                if (words.count != 4 || words.word[0] != "vertex") {
                    return fail("vertex f32 f32 f32, got " + word_list(line));
                }
                Vec3 v;
                for (std::size_t axis = 0; axis < 3; ++axis) {
                    auto n = finite_number(words.word[axis + 1]);
                    if (!n) return std::unexpected(std::move(n.error()));
                    v[axis] = *n;
                }
                corners[k] = table_.index_of(corner_of(v));
            }
            if (auto end_loop = expect_line("endloop", {}, R"(["endloop"])"); !end_loop) return end_loop;
            if (auto end_facet = expect_line("endfacet", {}, R"(["endfacet"])"); !end_facet) return end_facet;
            mesh_.facets.push_back(corners);
        }
    }

    ByteSource& source_;
    std::array<std::uint8_t, STL_BUFFER_SIZE> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    // Set once a top-up found no more data.
    bool ended_ = false;
    std::string spill_;
    StlMesh mesh_;
    VertexTable table_;
    // The corners of one buffer of binary facets and their hashes.
    static constexpr std::size_t BATCH = 3 * (STL_BUFFER_SIZE / 50);
    static constexpr std::size_t PREFETCH = 16;
    std::array<Corner, BATCH> batch_;
    std::array<std::uint64_t, BATCH + PREFETCH> hashes_;
};

}  // namespace

Result<StlMesh> read_stl(ByteSource& source) {
    // The reader holds its buffer inline; keep it off the caller's stack.
    auto reader = std::make_unique<Reader>(source);
    return reader->run();
}

Result<std::vector<Mesh>> read_stl_meshes(const std::filesystem::path& path) {
    auto file = platform::InputFile::open(path);
    if (!file) return std::unexpected(std::move(file.error()));
    auto read = read_stl(*file);
    if (!read) return std::unexpected(std::move(read.error()));
    Mesh mesh;
    mesh.positions = std::move(read->vertices);
    mesh.triangles = std::move(read->facets);
    mesh.color = DEFAULT_COLOR;
    std::vector<Mesh> meshes;
    meshes.push_back(std::move(mesh));
    return meshes;
}

}  // namespace kalvix
