#include "formats/obj/obj_reader.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>

#include "base/decimal.hpp"
#include "base/text.hpp"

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

// A material library reads at most what the load's budget allows.
class BudgetSource final : public ByteSource {
public:
    BudgetSource(ByteSource& source, std::uint64_t& budget) : source_(source), budget_(budget) {}
    Result<std::size_t> read(std::uint8_t* buffer, std::size_t size) override {
        // Ask for one byte more than the budget allows, to tell a file that ends just there from
        // one that goes on.
        if (budget_ < size) size = static_cast<std::size_t>(budget_) + 1;
        auto got = source_.read(buffer, size);
        if (!got) return got;
        if (*got > budget_) return fail("over budget");
        budget_ -= *got;
        return *got;
    }
    Result<void> rewind() override { return source_.rewind(); }

private:
    ByteSource& source_;
    std::uint64_t& budget_;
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
            const auto got =
                source_.read(reinterpret_cast<std::uint8_t*>(buffer_.data()) + filled_, buffer_.size() - filled_);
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

// ------------------------------------------------------------------------------------------------
// Numbers

// Appends the run of decimal digits at p to value (value * 10^n + the digits, wrapping past
// 2^64) and returns its length n.
inline std::size_t read_digits(const char*& p, const char* end, std::uint64_t& value) {
    const char* const start = p;
    while (p < end && is_digit(*p)) value = value * 10 + static_cast<unsigned>(*p++ - '0');
    return static_cast<std::size_t>(p - start);
}

// A number in the forms std::from_chars reads (digits, point, exponent; "inf", "infinity",
// "nan"), with one "+" or "-" before it, as the nearest float.
bool parse_float(const char*& p, const char* end, float& out) {
    const char* s = p;
    bool negative = false;
    if (s < end && (*s == '-' || *s == '+')) negative = *s++ == '-';
    float value = 0.0f;
    if (const char* stop = read_decimal(s, end, value)) {
        p = stop;
    } else {
        // Words such as "inf" and "nan"; a second sign is refused.
        if (s < end && (*s == '-' || *s == '+')) return false;
        const auto [stop2, ec] = std::from_chars(s, end, value, std::chars_format::general);
        if (ec != std::errc()) return false;
        p = stop2;
    }
    out = negative ? -value : value;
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

    std::optional<ObjError> statement(std::string_view keyword, const char* p, const char* end) {
        if (keyword == "v") return position(p, end);
        if (keyword == "f") return face(p, end);
        if (keyword == "vt") return count_values(p, end, 1, 3, texcoord_count_, ObjError::TexcoordParseError);
        if (keyword == "vn") return count_values(p, end, 3, 3, normal_count_, ObjError::NormalParseError);
        if (keyword == "o" || keyword == "g") {
            if (keyword == "o" && trim_white_space(rest_of(p, end)).empty()) return ObjError::InvalidObjectName;
            if (!indices_.empty()) end_model();
            return std::nullopt;
        }
        if (keyword == "usemtl") return use_material(trim_white_space(rest_of(p, end)));
        if (keyword == "mtllib") {
            // The name is everything after the first space, so that it may hold blanks itself.
            const std::string_view whole = rest_of(keyword.data(), end);
            const std::size_t space = whole.find(' ');
            load_library(trim_white_space(space == std::string_view::npos ? std::string_view() : whole.substr(space + 1)));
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
    std::optional<ObjError> statement(std::string_view keyword, const char* p, const char* end) {
        if (keyword == "newmtl") {
            const std::string_view name = trim_white_space(rest_of(p, end));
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
        if (!ascii && !is_utf8(line)) return ObjError::ReadError;
        const auto statement = split_statement(line);
        if (!statement) continue;
        if (auto error = parser.statement(statement->keyword, statement->values, statement->end)) return error;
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

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::expected<ObjContents, ObjError> parse_obj(ByteSource& source, const MaterialLoader& load_library) {
    return parse_obj_source(source, DEFAULT_CHUNK, load_library);
}

std::expected<MtlLibrary, ObjError> parse_mtl(ByteSource& source, std::uint64_t& byte_budget) {
    BudgetSource limited(source, byte_budget);
    return parse_mtl_source(limited, DEFAULT_CHUNK);
}

std::expected<ObjContents, ObjError> parse_obj(std::string_view text, const MaterialLoader& load_library,
                                               std::size_t chunk_size) {
    MemorySource source(as_bytes(text), chunk_size);
    return parse_obj_source(source, buffer_for(text, chunk_size), load_library);
}

std::expected<MtlLibrary, ObjError> parse_mtl(std::string_view text, std::size_t chunk_size) {
    MemorySource source(as_bytes(text), chunk_size);
    return parse_mtl_source(source, buffer_for(text, chunk_size));
}

}  // namespace kalvix::obj
