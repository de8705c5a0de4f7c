#include "formats/obj/obj_reader.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>

#include "platform/file.hpp"

namespace kalvix::obj {

std::string_view error_text(ObjError error) {
    switch (error) {
        case ObjError::OpenFileFailed: return "open file failed";
        case ObjError::ReadError: return "read error";
        case ObjError::UnrecognizedCharacter: return "unrecognized character";
        case ObjError::PositionParseError: return "position parse error";
        case ObjError::NormalParseError: return "normal parse error";
        case ObjError::TexcoordParseError: return "texcoord parse error";
        case ObjError::FaceParseError: return "face parse error";
        case ObjError::MaterialParseError: return "material parse error";
        case ObjError::InvalidObjectName: return "invalid object name";
        case ObjError::InvalidPolygon: return "invalid polygon";
        case ObjError::FaceVertexOutOfBounds: return "face vertex index out of bounds";
        case ObjError::FaceTexcoordOutOfBounds: return "face texcoord index out of bounds";
        case ObjError::FaceNormalOutOfBounds: return "face normal index out of bounds";
        case ObjError::FaceColorOutOfBounds: return "face vertex color index out of bounds";
        case ObjError::MutuallyExclusiveOptions: return "mutually exclusive load options";
        case ObjError::GenericFailure: return "generic failure";
    }
    return "generic failure";
}

namespace {

// ------------------------------------------------------------------------------------------------
// Bytes and lines

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // The number of bytes placed in buffer, 0 at the end, none when reading failed.
    virtual std::optional<std::size_t> read(char* buffer, std::size_t size) = 0;
};

class FileSource final : public ByteSource {
public:
    explicit FileSource(platform::InputFile& file, std::uint64_t* budget = nullptr) : file_(file), budget_(budget) {}
    std::optional<std::size_t> read(char* buffer, std::size_t size) override {
        // With a budget, ask for one byte more than it allows, to tell a file that ends just
        // there from one that goes on.
        if (budget_ && *budget_ < size) size = static_cast<std::size_t>(*budget_) + 1;
        auto got = file_.read(buffer, size);
        if (!got) return std::nullopt;
        if (budget_) {
            if (*got > *budget_) return std::nullopt;
            *budget_ -= *got;
        }
        return *got;
    }

private:
    platform::InputFile& file_;
    std::uint64_t* budget_;
};

class MemorySource final : public ByteSource {
public:
    MemorySource(std::string_view text, std::size_t chunk) : rest_(text), chunk_(std::max<std::size_t>(chunk, 1)) {}
    std::optional<std::size_t> read(char* buffer, std::size_t size) override {
        const std::size_t n = std::min({size, chunk_, rest_.size()});
        if (n > 0) std::memcpy(buffer, rest_.data(), n);
        rest_.remove_prefix(n);
        return n;
    }

private:
    std::string_view rest_;
    std::size_t chunk_;
};

enum class Next { Line, End, Failed };

// Splits the source into lines at "\n", dropping one "\r" before it and a UTF-8 byte order mark
// at the very start. A line longer than the buffer grows the buffer. Beside each line it tells
// whether the line is plain ASCII, found by scanning the buffer in long runs.
class LineReader {
public:
    LineReader(ByteSource& source, std::size_t buffer_size)
        : source_(source), buffer_(std::max<std::size_t>(buffer_size, 1)) {}

    Next next(std::string_view& line, bool& ascii) {
        for (;;) {
            char* const data = buffer_.data();
            if (const void* found = std::memchr(data + scanned_, '\n', filled_ - scanned_)) {
                const std::size_t newline = static_cast<std::size_t>(static_cast<const char*>(found) - data);
                ascii = ascii_through(newline);
                emit(line, newline);
                begin_ = scanned_ = newline + 1;
                return Next::Line;
            }
            scanned_ = filled_;
            if (at_end_) {
                if (begin_ == filled_) return Next::End;
                ascii = ascii_through(filled_);
                emit(line, filled_);
                begin_ = scanned_ = filled_;
                return Next::Line;
            }
            if (begin_ > 0) {
                std::memmove(data, data + begin_, filled_ - begin_);
                filled_ -= begin_;
                scanned_ -= begin_;
                ascii_ = ascii_ > begin_ ? ascii_ - begin_ : 0;
                begin_ = 0;
            }
            if (filled_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
            const auto got = source_.read(buffer_.data() + filled_, buffer_.size() - filled_);
            if (!got) return Next::Failed;
            if (*got == 0) at_end_ = true;
            filled_ += *got;
        }
    }

private:
    // Whether every byte from begin_ up to stop is below 0x80. The run of such bytes is extended
    // as far as the buffer allows; a line that breaks it is left to the caller's check, and the
    // run starts again after it.
    bool ascii_through(std::size_t stop) {
        if (ascii_ < begin_) ascii_ = begin_;
        if (ascii_ < stop) {
            const auto* const data = reinterpret_cast<const unsigned char*>(buffer_.data());
            std::size_t i = ascii_;
            for (; i + 32 <= filled_; i += 32) {
                std::uint64_t w[4];
                std::memcpy(w, data + i, 32);
                if (((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ull) != 0) break;
            }
            while (i < filled_ && data[i] < 0x80) ++i;
            ascii_ = i;
        }
        return ascii_ >= stop;
    }

    void emit(std::string_view& line, std::size_t stop) {
        std::size_t start = begin_;
        if (first_) {
            first_ = false;
            if (stop - start >= 3 && std::memcmp(buffer_.data() + start, "\xEF\xBB\xBF", 3) == 0) start += 3;
        }
        if (stop > start && buffer_[stop - 1] == '\r') --stop;
        line = std::string_view(buffer_.data() + start, stop - start);
    }

    ByteSource& source_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;    // start of the line not yet handed out
    std::size_t scanned_ = 0;  // no newline before this
    std::size_t ascii_ = 0;    // no byte of 0x80 or above from begin_ to here
    std::size_t filled_ = 0;
    bool at_end_ = false;
    bool first_ = true;
};

bool valid_utf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        if (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                p += 8;
                continue;
            }
        }
        const unsigned lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        int extra;
        unsigned lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            if (lead == 0xE0) lo = 0xA0;
            if (lead == 0xED) hi = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            if (lead == 0xF0) lo = 0x90;
            if (lead == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        if (end - p <= extra) return false;
        if (p[1] < lo || p[1] > hi) return false;
        for (int i = 2; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
        }
        p += extra + 1;
    }
    return true;
}

// ------------------------------------------------------------------------------------------------
// Tokens

// Separators between the parts of a statement.
inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
inline bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

inline void skip_blanks(const char*& p, const char* end) {
    while (p < end && is_blank(*p)) ++p;
}

// The end of a statement's values: the line's end or a comment.
inline bool at_statement_end(const char* p, const char* end) { return p == end || *p == '#'; }

// Length of the Unicode white space character that text starts with (0 when none).
std::size_t leading_white(std::string_view t) {
    if (t.empty()) return 0;
    const auto b = [&](std::size_t i) { return i < t.size() ? static_cast<unsigned char>(t[i]) : 0u; };
    if (b(0) == ' ' || (b(0) >= 0x09 && b(0) <= 0x0D)) return 1;
    if (b(0) == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
    if (b(0) == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;
    if (b(0) == 0xE2 && b(1) == 0x80 && (b(2) <= 0x8A || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF)) return 3;
    if (b(0) == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;
    if (b(0) == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;
    return 0;
}

// Text without the white space (ASCII and Unicode) at either end.
std::string_view trim_white(std::string_view text) {
    while (const std::size_t n = leading_white(text)) text.remove_prefix(n);
    while (!text.empty()) {
        std::size_t cut = 0;
        for (std::size_t n = 1; n <= 3 && n <= text.size(); ++n) {
            if (leading_white(text.substr(text.size() - n)) == n) {
                cut = n;
                break;
            }
        }
        if (cut == 0) break;
        text.remove_suffix(cut);
    }
    return text;
}

// ------------------------------------------------------------------------------------------------
// Numbers

// Appends the run of decimal digits at p to value (value * 10^n + the digits, wrapping past
// 2^64) and returns its length n.
inline std::size_t read_digits(const char*& p, const char* end, std::uint64_t& value) {
    const char* const start = p;
    while (p < end && is_digit(*p)) value = value * 10 + static_cast<unsigned>(*p++ - '0');
    return static_cast<std::size_t>(p - start);
}

constexpr double POWERS_OF_TEN[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Of a number that does not fit a float, whether it is too large (rather than too small): the
// decimal position of its first significant digit plus its exponent. Such a number lies beyond
// 10^38 or below 10^-45, so the sign of that sum cannot be wrong.
bool too_large(const char* p, const char* end) {
    if (p < end && (*p == '-' || *p == '+')) ++p;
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

// The exact reading: the nearest float, infinities past the range, zero below it.
bool parse_float_exact(const char*& p, const char* end, float& out) {
    const char* start = p;
    if (start < end && *start == '+') {
        ++start;
        if (start < end && (*start == '+' || *start == '-')) return false;
    }
    const auto [stop, ec] = std::from_chars(start, end, out, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        const bool negative = *p == '-';
        if (too_large(p, stop)) out = negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
        else out = negative ? -0.0f : 0.0f;
    } else if (ec != std::errc()) {
        return false;
    }
    p = stop;
    return true;
}

// A decimal number in the usual forms (sign, digits, point, exponent; also "inf" and "nan"),
// rounded to the nearest float. Most numbers in model files have few digits: their value is
// one correctly rounded double operation on exact operands, which rounds to the right float
// unless it falls exactly halfway between two floats; everything else takes the exact reader.
bool parse_float(const char*& p, const char* end, float& out) {
    const char* s = p;
    bool negative = false;
    if (s < end && (*s == '-' || *s == '+')) negative = *s++ == '-';
    std::uint64_t mantissa = 0;
    std::size_t digits = read_digits(s, end, mantissa);
    std::int64_t exponent = 0;
    if (s < end && *s == '.') {
        ++s;
        const std::size_t fraction = read_digits(s, end, mantissa);
        digits += fraction;
        exponent = -static_cast<std::int64_t>(fraction);
    }
    // Beyond 19 digits the mantissa may have wrapped around.
    if (digits == 0 || digits > 19) return parse_float_exact(p, end, out);
    if (s < end && (*s == 'e' || *s == 'E')) {
        const char* e = s + 1;
        bool negative_exponent = false;
        if (e < end && (*e == '-' || *e == '+')) negative_exponent = *e++ == '-';
        if (e == end || !is_digit(*e)) return parse_float_exact(p, end, out);
        std::int64_t value = 0;
        for (; e < end && is_digit(*e); ++e) {
            if (value < 1'000'000'000) value = value * 10 + (*e - '0');
        }
        exponent += negative_exponent ? -value : value;
        s = e;
    }
    if (s < end && !is_blank(*s) && *s != '#') return parse_float_exact(p, end, out);
    if (mantissa == 0) {
        out = negative ? -0.0f : 0.0f;
        p = s;
        return true;
    }
    if (mantissa >= (std::uint64_t{1} << 53) || exponent < -22 || exponent > 22) return parse_float_exact(p, end, out);
    const double m = static_cast<double>(mantissa);
    const double value = exponent < 0 ? m / POWERS_OF_TEN[-exponent] : m * POWERS_OF_TEN[exponent];
    // 1e-22 <= value < 2^53 * 1e22: a normal float. Halfway cases take the exact reader.
    if ((std::bit_cast<std::uint64_t>(value) & 0x1FFFFFFF) == 0x10000000) return parse_float_exact(p, end, out);
    const float f = static_cast<float>(value);
    out = negative ? -f : f;
    p = s;
    return true;
}

// Reads the numbers of a statement into out (at most max of them); returns how many, or -1 when
// a value is not a number or there are more than max.
int read_numbers(const char*& p, const char* end, float* out, int max) {
    int count = 0;
    for (;;) {
        skip_blanks(p, end);
        if (at_statement_end(p, end)) return count;
        if (count == max) return -1;
        if (!parse_float(p, end, out[count])) return -1;
        if (p < end && !is_blank(*p) && *p != '#') return -1;
        ++count;
    }
}

// An OBJ index: optional sign and decimal digits. Huge values stay huge: they name nothing.
bool parse_index(const char*& p, const char* end, std::int64_t& out) {
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
    std::uint64_t value = 0;
    const std::size_t digits = read_digits(p, end, value);
    if (digits == 0) return false;
    // Beyond 18 digits the value may have wrapped around.
    if (digits > 18) value = 1'000'000'000'000'000'000;
    const auto magnitude = static_cast<std::int64_t>(value);
    out = negative ? -magnitude : magnitude;
    return true;
}

// 1-based from the start, or negative from the end of what is defined so far; returns the
// 0-based index, or -1 when it names nothing.
std::int64_t resolve_index(std::int64_t index, std::uint64_t count) {
    const auto n = static_cast<std::int64_t>(count);
    if (index > 0 && index <= n) return index - 1;
    if (index < 0 && -index <= n) return n + index;
    return -1;
}

constexpr std::uint32_t NONE = std::numeric_limits<std::uint32_t>::max();
// Positions, texture coordinates, normals and a model's vertices are numbered in u32 with NONE
// kept free.
constexpr std::uint64_t MAX_COUNT = NONE - 1;

std::string_view rest_of(const char* p, const char* end) { return std::string_view(p, static_cast<std::size_t>(end - p)); }

struct Statement {
    std::string_view keyword;
    const char* values;  // just past the keyword
    const char* end;
};

// A line's keyword and the place of its values; none for a blank or comment line.
std::optional<Statement> split_statement(std::string_view line) {
    const char* p = line.data();
    const char* const end = p + line.size();
    skip_blanks(p, end);
    if (at_statement_end(p, end)) return std::nullopt;
    const char* const start = p;
    while (p < end && !is_blank(*p)) ++p;
    return Statement{std::string_view(start, static_cast<std::size_t>(p - start)), p, end};
}

// ------------------------------------------------------------------------------------------------
// OBJ

// One face corner: position index, and texture coordinate and normal indices plus one (0: none).
struct Corner {
    std::uint32_t position;
    std::uint32_t texcoord;
    std::uint32_t normal;
};

struct CornerHash {
    std::size_t operator()(const Corner& c) const noexcept {
        std::uint64_t h = c.position * 0x9E3779B97F4A7C15ull;
        h ^= (h >> 29) + c.texcoord * 0xBF58476D1CE4E5B9ull;
        h ^= (h >> 31) + c.normal * 0x94D049BB133111EBull;
        return static_cast<std::size_t>(h ^ (h >> 32));
    }
};
struct CornerEqual {
    bool operator()(const Corner& a, const Corner& b) const noexcept {
        return a.position == b.position && a.texcoord == b.texcoord && a.normal == b.normal;
    }
};

class ObjParser {
public:
    explicit ObjParser(const MaterialLoader& load_library) : load_library_(load_library) {}

    std::optional<ObjError> line(std::string_view text) {
        const auto statement = split_statement(text);
        if (!statement) return std::nullopt;
        const char* p = statement->values;
        const char* const end = statement->end;
        const std::string_view keyword = statement->keyword;
        if (keyword == "v") return position(p, end);
        if (keyword == "f") return face(p, end);
        if (keyword == "vt") return count_values(p, end, 1, 3, texcoord_count_, ObjError::TexcoordParseError);
        if (keyword == "vn") return count_values(p, end, 3, 3, normal_count_, ObjError::NormalParseError);
        if (keyword == "o" || keyword == "g") {
            if (keyword == "o" && trim_white(rest_of(p, end)).empty()) return ObjError::InvalidObjectName;
            if (!indices_.empty()) end_model();
            return std::nullopt;
        }
        if (keyword == "usemtl") return use_material(trim_white(rest_of(p, end)));
        if (keyword == "mtllib") {
            // The name is everything after the first space, so that it may hold blanks itself.
            const std::string_view whole = rest_of(statement->keyword.data(), end);
            const std::size_t space = whole.find(' ');
            load_library(trim_white(space == std::string_view::npos ? std::string_view() : whole.substr(space + 1)));
        }
        // Points, lines, smoothing groups, free-form geometry and the rest do not make triangles.
        return std::nullopt;
    }

    ObjContents finish() {
        end_model();
        ObjContents contents;
        contents.models = std::move(models_);
        if (materials_.empty() && library_error_) {
            contents.materials = std::unexpected(*library_error_);
        } else {
            contents.materials = std::move(materials_);
        }
        return contents;
    }

private:
    struct VertexRecord {
        std::uint32_t position;
        std::uint32_t texcoord;
        std::uint32_t normal;
        std::uint32_t next;   // the previous vertex made of the same position, or NONE
        std::uint32_t chain;  // how many vertices of this position exist, this one included
    };
    // Beyond this many vertices of one position, lookups go through a hash map.
    static constexpr std::uint32_t SHORT_CHAIN = 16;

    std::optional<ObjError> position(const char* p, const char* end) {
        float values[7];
        const int count = read_numbers(p, end, values, 7);
        if (count < 3) return ObjError::PositionParseError;
        if (positions_.size() / 3 >= MAX_COUNT) return ObjError::GenericFailure;
        positions_.insert(positions_.end(), values, values + 3);
        return std::nullopt;
    }

    static std::optional<ObjError> count_values(const char* p, const char* end, int min, int max,
                                                std::uint64_t& counter, ObjError error) {
        float values[3];
        const int count = read_numbers(p, end, values, max);
        if (count < min) return error;
        if (counter >= MAX_COUNT) return ObjError::GenericFailure;
        ++counter;
        return std::nullopt;
    }

    std::optional<ObjError> face(const char* p, const char* end) {
        const std::uint64_t position_count = positions_.size() / 3;
        corners_.clear();
        for (;;) {
            skip_blanks(p, end);
            if (at_statement_end(p, end)) break;
            std::int64_t v = 0, vt = 0, vn = 0;
            bool has_vt = false, has_vn = false;
            if (!parse_index(p, end, v)) return ObjError::FaceParseError;
            if (p < end && *p == '/') {
                ++p;
                if (p < end && *p == '/') {
                    ++p;
                    if (!parse_index(p, end, vn)) return ObjError::FaceParseError;
                    has_vn = true;
                } else {
                    if (!parse_index(p, end, vt)) return ObjError::FaceParseError;
                    has_vt = true;
                    if (p < end && *p == '/') {
                        ++p;
                        if (!parse_index(p, end, vn)) return ObjError::FaceParseError;
                        has_vn = true;
                    }
                }
            }
            if (p < end && !is_blank(*p)) return ObjError::FaceParseError;
            const std::int64_t position = resolve_index(v, position_count);
            if (position < 0) return ObjError::FaceVertexOutOfBounds;
            const std::int64_t texcoord = has_vt ? resolve_index(vt, texcoord_count_) : -1;
            if (has_vt && texcoord < 0) return ObjError::FaceTexcoordOutOfBounds;
            const std::int64_t normal = has_vn ? resolve_index(vn, normal_count_) : -1;
            if (has_vn && normal < 0) return ObjError::FaceNormalOutOfBounds;
            corners_.push_back({static_cast<std::uint32_t>(position), static_cast<std::uint32_t>(texcoord + 1),
                                static_cast<std::uint32_t>(normal + 1)});
        }
        if (corners_.empty()) return ObjError::InvalidPolygon;
        // One or two corners are a point or a line: no geometry.
        if (corners_.size() < 3) return std::nullopt;

        if (vertex_of_position_.size() < position_count) vertex_of_position_.resize(position_count, NONE);
        const std::uint32_t first = vertex(corners_[0]);
        std::uint32_t previous = vertex(corners_[1]);
        for (std::size_t k = 2; k < corners_.size(); ++k) {
            const std::uint32_t current = vertex(corners_[k]);
            if (current == NONE || first == NONE || previous == NONE) return ObjError::GenericFailure;
            indices_.push_back(first);
            indices_.push_back(previous);
            indices_.push_back(current);
            previous = current;
        }
        return std::nullopt;
    }

    // The model's vertex for a corner, made on first use; NONE when the model has no room left.
    std::uint32_t vertex(const Corner& corner) {
        std::uint32_t& head = vertex_of_position_[corner.position];
        if (head != NONE && records_[head].chain > SHORT_CHAIN) {
            if (const auto found = crowded_.find(corner); found != crowded_.end()) return found->second;
        } else {
            for (std::uint32_t i = head; i != NONE; i = records_[i].next) {
                if (records_[i].texcoord == corner.texcoord && records_[i].normal == corner.normal) return i;
            }
        }
        if (records_.size() >= MAX_COUNT) return NONE;
        const auto made = static_cast<std::uint32_t>(records_.size());
        const std::uint32_t chain = head == NONE ? 1 : records_[head].chain + 1;
        records_.push_back({corner.position, corner.texcoord, corner.normal, head, chain});
        if (chain == SHORT_CHAIN + 1) {
            for (std::uint32_t i = made; i != NONE; i = records_[i].next) {
                crowded_.emplace(Corner{records_[i].position, records_[i].texcoord, records_[i].normal}, i);
            }
        } else if (chain > SHORT_CHAIN + 1) {
            crowded_.emplace(corner, made);
        }
        head = made;
        return made;
    }

    std::optional<ObjError> use_material(std::string_view name) {
        if (name.empty()) return ObjError::MaterialParseError;
        std::optional<std::size_t> chosen;
        if (const auto found = material_names_.find(name); found != material_names_.end()) chosen = found->second;
        if (chosen != material_) {
            if (!indices_.empty()) end_model();
            material_ = chosen;
        }
        return std::nullopt;
    }

    void load_library(std::string_view name) {
        auto library = load_library_(name);
        if (!library) {
            library_error_ = library.error();
            return;
        }
        const std::size_t offset = materials_.size();
        materials_.insert(materials_.end(), library->materials.begin(), library->materials.end());
        for (auto& [material_name, index] : library->names) {
            material_names_.insert_or_assign(material_name, offset + index);
        }
    }

    void end_model() {
        // The positions are gathered only now, so the list is made once at its final size.
        std::vector<float> positions(3 * records_.size());
        float* out = positions.data();
        for (const VertexRecord& record : records_) {
            std::memcpy(out, positions_.data() + 3 * static_cast<std::size_t>(record.position), 3 * sizeof(float));
            out += 3;
            vertex_of_position_[record.position] = NONE;
        }
        models_.push_back(ObjModel{std::move(positions), std::move(indices_), material_});
        indices_.clear();
        records_.clear();
        crowded_.clear();
    }

    const MaterialLoader& load_library_;

    std::vector<float> positions_;  // every "v" of the file so far
    std::uint64_t texcoord_count_ = 0;
    std::uint64_t normal_count_ = 0;

    std::vector<ObjMaterial> materials_;
    MaterialNames material_names_;
    std::optional<ObjError> library_error_;
    std::optional<std::size_t> material_;

    // The model being built.
    std::vector<std::uint32_t> indices_;
    std::vector<VertexRecord> records_;
    std::vector<std::uint32_t> vertex_of_position_;  // the newest vertex of each position, or NONE
    std::unordered_map<Corner, std::uint32_t, CornerHash, CornerEqual> crowded_;
    std::vector<Corner> corners_;

    std::vector<ObjModel> models_;
};

// ------------------------------------------------------------------------------------------------
// MTL

class MtlParser {
public:
    std::optional<ObjError> line(std::string_view text) {
        const auto statement = split_statement(text);
        if (!statement) return std::nullopt;
        const char* p = statement->values;
        const char* const end = statement->end;
        const std::string_view keyword = statement->keyword;
        if (keyword == "newmtl") {
            const std::string_view name = trim_white(rest_of(p, end));
            if (name.empty()) return ObjError::MaterialParseError;
            library_.names.insert_or_assign(std::string(name), library_.materials.size());
            library_.materials.emplace_back();
            return std::nullopt;
        }
        if (keyword == "Kd") {
            if (library_.materials.empty()) return ObjError::MaterialParseError;
            skip_blanks(p, end);
            // The spectral and CIE XYZ forms are valid but give no RGB colour.
            const std::string_view form = rest_of(p, end);
            if (form.starts_with("spectral") || form.starts_with("xyz")) return std::nullopt;
            float rgb[3];
            const int count = read_numbers(p, end, rgb, 3);
            if (count != 1 && count != 3) return ObjError::MaterialParseError;
            // A single value is grey.
            if (count == 1) rgb[1] = rgb[2] = rgb[0];
            library_.materials.back().diffuse = Vec3{rgb[0], rgb[1], rgb[2]};
        }
        return std::nullopt;
    }

    MtlLibrary finish() { return std::move(library_); }

private:
    MtlLibrary library_;
};

template <class Parser>
std::optional<ObjError> run_lines(ByteSource& source, std::size_t chunk_size, Parser& parser) {
    LineReader reader(source, chunk_size);
    std::string_view line;
    bool ascii = false;
    for (;;) {
        switch (reader.next(line, ascii)) {
            case Next::End: return std::nullopt;
            case Next::Failed: return ObjError::ReadError;
            case Next::Line: break;
        }
        if (!ascii && !valid_utf8(line)) return ObjError::ReadError;
        if (auto error = parser.line(line)) return error;
    }
}

std::expected<ObjContents, ObjError> parse_obj_source(ByteSource& source, std::size_t chunk_size,
                                                      const MaterialLoader& load_library) {
    ObjParser parser(load_library);
    if (auto error = run_lines(source, chunk_size, parser)) return std::unexpected(*error);
    return parser.finish();
}

std::expected<MtlLibrary, ObjError> parse_mtl_source(ByteSource& source, std::size_t chunk_size) {
    MtlParser parser;
    if (auto error = run_lines(source, chunk_size, parser)) return std::unexpected(*error);
    return parser.finish();
}

// Short texts need no buffer of a file's size.
std::size_t buffer_for(std::string_view text, std::size_t chunk_size) { return std::min(chunk_size, text.size() + 1); }

}  // namespace

std::expected<ObjContents, ObjError> parse_obj(platform::InputFile& file, const MaterialLoader& load_library) {
    FileSource source(file);
    return parse_obj_source(source, DEFAULT_CHUNK, load_library);
}

std::expected<MtlLibrary, ObjError> parse_mtl(platform::InputFile& file, std::uint64_t& byte_budget) {
    FileSource source(file, &byte_budget);
    return parse_mtl_source(source, DEFAULT_CHUNK);
}

std::expected<ObjContents, ObjError> parse_obj(std::string_view text, const MaterialLoader& load_library,
                                               std::size_t chunk_size) {
    MemorySource source(text, chunk_size);
    return parse_obj_source(source, buffer_for(text, chunk_size), load_library);
}

std::expected<MtlLibrary, ObjError> parse_mtl(std::string_view text, std::size_t chunk_size) {
    MemorySource source(text, chunk_size);
    return parse_mtl_source(source, buffer_for(text, chunk_size));
}

}  // namespace kalvix::obj
