#include "formats/gltf/gltf_json.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <new>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/importers.hpp"

namespace kalvix::gltf {
namespace {

using json = nlohmann::json;

// ---------------------------------------------------------------- JSON text to a DOM

// "at line L column C" (both counted from 1) of the byte that the parser read last; `consumed`
// counts the bytes read, that one included, so a fault at the end lies one past the last byte.
std::string position_text(std::span<const std::uint8_t> text, std::size_t consumed) {
    const std::size_t at = consumed > 0 ? consumed - 1 : 0;
    const std::size_t before = at < text.size() ? at : text.size();
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < before; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return " at line " + std::to_string(line) + " column " + std::to_string(at - line_start + 1);
}

// The parser's message without its own prefix and without the raw text it last read, which may
// be anything the file holds.
std::string parser_message(const std::string& what) {
    std::string message = what;
    if (message.starts_with("[json.exception.")) {
        const auto end = message.find("] ");
        if (end != std::string::npos) message.erase(0, end + 2);
    }
    if (message.starts_with("parse error")) {
        const auto colon = message.find(": ");
        if (colon != std::string::npos) message.erase(0, colon + 2);
    }
    const auto last_read = message.find("; last read: ");
    if (last_read != std::string::npos) message.erase(last_read);
    for (char& c : message) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F) c = '?';
    }
    return message;
}

// Builds the DOM, but stops at MAX_JSON_DEPTH or when the cancel check says so, and keeps the
// position of a syntax fault. Its own rather than the library's builder, which copies every string
// the lexer read: a data URI can be most of a file.
class BoundedDomBuilder {
public:
    BoundedDomBuilder(json& root, CancelCheck cancelled) : root_(root), countdown_(cancelled, CANCEL_CHECK_VALUES) {}

    bool null() { return go_on() && put(json(nullptr)); }
    bool boolean(bool value) { return go_on() && put(json(value)); }
    bool number_integer(json::number_integer_t value) { return go_on() && put(json(value)); }
    bool number_unsigned(json::number_unsigned_t value) { return go_on() && put(json(value)); }
    bool number_float(json::number_float_t value, const json::string_t&) { return go_on() && put(json(value)); }
    bool string(json::string_t& value) { return go_on() && put(json(std::move(value))); }
    bool binary(json::binary_t&) { return false; }  // JSON text has none
    bool key(json::string_t& value) {
        // A repeated key keeps its last value, as the library's own builder does.
        member_ = &(*open_.back())[value];
        return true;
    }
    bool start_object(std::size_t) { return go_on() && enter() && open(json::value_t::object); }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return go_on() && enter() && open(json::value_t::array); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error) {
        position_ = position;
        message_ = parser_message(error.what());
        return false;
    }

    bool too_deep() const { return too_deep_; }
    bool was_cancelled() const { return countdown_.said_yes(); }
    std::size_t position() const { return position_; }
    const std::string& message() const { return message_; }

private:
    bool enter() {
        if (++depth_ > MAX_JSON_DEPTH) {
            too_deep_ = true;
            return false;
        }
        return true;
    }

    // Counts one value.
    bool go_on() { return !countdown_.stopped(); }

    // Where the next value goes: the root, the end of the open list, or the member just named.
    json& slot() {
        if (open_.empty()) return root_;
        json& container = *open_.back();
        if (container.is_array()) {
            auto& items = container.get_ref<json::array_t&>();
            items.emplace_back();
            return items.back();
        }
        return *member_;
    }

    bool put(json&& value) {
        slot() = std::move(value);
        return true;
    }

    bool open(json::value_t type) {
        json& container = slot();
        container = json(type);
        open_.push_back(&container);
        return true;
    }

    bool close() {
        --depth_;
        open_.pop_back();
        return true;
    }

    json& root_;
    // The containers being filled, innermost last; no more than MAX_JSON_DEPTH.
    std::vector<json*> open_;
    json* member_ = nullptr;
    CancelCountdown countdown_;
    std::size_t depth_ = 0;
    bool too_deep_ = false;
    std::size_t position_ = 0;
    std::string message_;
};

// Thrown out of the parse when the cancel check says yes inside a token, and caught in parse_json.
// An input that seemed to end there instead would have the parser spell the whole token read so
// far into its error message, and a data URI can be most of the text.
struct CancelledInsideAToken {};

// The JSON text as the parser's lexer reads it, a byte at a time: every CANCEL_CHECK_BYTES bytes
// it asks the cancel check. Values are counted by the builder, but one string can be most of the
// text. Made for the lexer's one use, `current != end`: the first operand is the position read,
// the second stands for the end.
class TextCursor {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = std::uint8_t;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::uint8_t*;
    using reference = const std::uint8_t&;

    // What the cursors of one text share: its end and where to stop next.
    struct Stops {
        const std::uint8_t* end;
        const std::uint8_t* next;
        CancelCheck cancelled;

        // At next: true at the end; otherwise the text goes on unless the check says yes.
        [[gnu::noinline, gnu::cold]] bool at_stop(const std::uint8_t* at) {
            if (at == end) return true;
            if (cancelled()) throw CancelledInsideAToken{};
            next = at + std::min<std::size_t>(CANCEL_CHECK_BYTES, static_cast<std::size_t>(end - at));
            return false;
        }
    };

    TextCursor(const std::uint8_t* at, Stops* stops) : at_(at), stops_(stops) {}

    const std::uint8_t& operator*() const { return *at_; }
    TextCursor& operator++() {
        ++at_;
        return *this;
    }
    TextCursor operator++(int) {
        TextCursor was = *this;
        ++at_;
        return was;
    }
    // Whether the cursor has come to the end; only the count up to the next stop is inline.
    friend bool operator==(const TextCursor& at, const TextCursor&) {
        if (at.at_ != at.stops_->next) [[likely]] return false;
        return at.stops_->at_stop(at.at_);
    }

private:
    const std::uint8_t* at_;
    Stops* stops_;
};

// Where the nesting first passes MAX_JSON_DEPTH, as a count of bytes read. Called only after the
// parser stopped there, so everything before it is well-formed JSON.
std::size_t too_deep_position(std::span<const std::uint8_t> text) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::uint8_t c = text[i];
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > MAX_JSON_DEPTH) return i + 1;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return text.size();
}

// A JSON tree whose destruction allocates nothing. The library's destructor moves the children of
// a container into a list of its own before freeing them; out of memory, growing that list would
// throw inside a destructor and end the process. Emptied from the leaves up, the tree holds only
// empty containers and plain values, which it frees without allocating.
struct JsonTree {
    json root;

    JsonTree() = default;
    JsonTree(const JsonTree&) = delete;
    JsonTree& operator=(const JsonTree&) = delete;
    ~JsonTree() { empty_from_leaves(root); }

    // The recursion is as deep as the nesting, which the parser keeps to MAX_JSON_DEPTH.
    static void empty_from_leaves(json& value) noexcept {
        if (value.is_array()) {
            auto& items = value.get_ref<json::array_t&>();
            for (json& item : items) empty_from_leaves(item);
            items.clear();
        } else if (value.is_object()) {
            auto& members = value.get_ref<json::object_t&>();
            for (auto& member : members) empty_from_leaves(member.second);
            members.clear();
        }
    }
};

Result<void> parse_json(std::span<const std::uint8_t> text, json& root, CancelCheck cancelled) {
    BoundedDomBuilder builder(root, cancelled);
    const std::uint8_t* const begin = text.data();
    const std::uint8_t* const end = begin + text.size();
    TextCursor::Stops stops{end, begin + std::min(CANCEL_CHECK_BYTES, text.size()), cancelled};
    bool ok = false;
    try {
        ok = json::sax_parse(TextCursor(begin, &stops), TextCursor(end, &stops), &builder, json::input_format_t::json,
                             true, false);
    } catch (const CancelledInsideAToken&) {
        return fail(LOAD_CANCELLED);
    }
    if (ok) return {};
    if (builder.was_cancelled()) return fail(LOAD_CANCELLED);
    if (builder.too_deep()) return fail("nesting too deep" + position_text(text, too_deep_position(text)));
    return fail(builder.message() + position_text(text, builder.position()));
}

// ---------------------------------------------------------------- validation and conversion

// The member path of a problem, kept as a chain on the stack and spelled only when reported:
// "meshes[0].primitives[1].indices".
struct Path {
    const Path* parent = nullptr;
    std::string_view key;
    std::size_t index = 0;

    Path operator/(std::string_view member) const { return Path{this, member, 0}; }
    Path operator[](std::size_t i) const { return Path{this, {}, i}; }

    std::string text() const {
        if (parent == nullptr) return std::string(key);
        std::string out = parent->text();
        if (key.empty()) return out + "[" + std::to_string(index) + "]";
        if (!out.empty()) out += '.';
        out += key;
        return out;
    }
};

const Path ROOT{};

constexpr const char* INDEX_OUT_OF_BOUNDS = "Index out of bounds";
constexpr const char* INVALID_VALUE = "Invalid value";
constexpr const char* MISSING_DATA = "Missing data";
constexpr const char* SIZE_EXCEEDS = "Size exceeds system limits";
constexpr const char* UNSUPPORTED_EXTENSION = "Unsupported extension";

struct Counts {
    std::size_t accessors = 0, animations = 0, buffers = 0, buffer_views = 0, cameras = 0, images = 0,
                materials = 0, meshes = 0, nodes = 0, samplers = 0, scenes = 0, skins = 0, textures = 0;
};

class Converter {
public:
    Converter(const json& root, CancelCheck cancelled) : root_(root), countdown_(cancelled, CANCEL_CHECK_VALUES) {}

    Result<Document> run();

private:
    void report(const Path& path, const char* problem) {
        if (problems_ < MAX_REPORTED_PROBLEMS) {
            message_ += ' ';
            message_ += path.text();
            message_ += ": ";
            message_ += problem;
            message_ += ';';
        }
        ++problems_;
    }

    static const json* member(const json& object, std::string_view key) {
        const auto it = object.find(key);
        return it == object.end() ? nullptr : &*it;
    }

    // A non-negative integer that fits std::size_t. JSON numbers written with a fraction part
    // are accepted when their value is a whole number.
    std::optional<std::size_t> size_value(const json& value, const Path& path) {
        if (value.is_number_unsigned()) {
            const auto v = value.get<json::number_unsigned_t>();
            if (v > std::numeric_limits<std::size_t>::max()) {
                report(path, SIZE_EXCEEDS);
                return std::nullopt;
            }
            return static_cast<std::size_t>(v);
        }
        if (value.is_number_integer()) {
            report(path, INVALID_VALUE);  // only negative integers are not unsigned
            return std::nullopt;
        }
        if (value.is_number_float()) {
            const double d = value.get<double>();
            if (!(d >= 0.0) || std::floor(d) != d) {
                report(path, INVALID_VALUE);
                return std::nullopt;
            }
            constexpr double limit = 18446744073709551616.0;  // 2^64
            if (d >= limit || d > static_cast<double>(std::numeric_limits<std::size_t>::max())) {
                report(path, SIZE_EXCEEDS);
                return std::nullopt;
            }
            return static_cast<std::size_t>(d);
        }
        report(path, INVALID_VALUE);
        return std::nullopt;
    }

    std::optional<std::size_t> size_member(const json& object, std::string_view key, const Path& path,
                                           bool required) {
        const json* value = member(object, key);
        if (value == nullptr) {
            if (required) report(path / key, MISSING_DATA);
            return std::nullopt;
        }
        return size_value(*value, path / key);
    }

    std::optional<std::size_t> index_value(const json& value, const Path& path, std::size_t count) {
        const auto index = size_value(value, path);
        if (index && *index >= count) {
            report(path, INDEX_OUT_OF_BOUNDS);
            return std::nullopt;
        }
        return index;
    }

    std::optional<std::size_t> index_member(const json& object, std::string_view key, const Path& path,
                                            std::size_t count, bool required) {
        const json* value = member(object, key);
        if (value == nullptr) {
            if (required) report(path / key, MISSING_DATA);
            return std::nullopt;
        }
        return index_value(*value, path / key, count);
    }

    std::vector<std::size_t> index_list(const json& object, std::string_view key, const Path& path,
                                        std::size_t count, bool required) {
        std::vector<std::size_t> out;
        const json* value = array_member(object, key, path, required);
        if (value == nullptr) return out;
        const Path at = path / key;
        out.reserve(value->size());
        for (std::size_t i = 0; i < value->size() && !countdown_.stopped(); ++i) {
            if (auto index = index_value((*value)[i], at[i], count)) out.push_back(*index);
        }
        return out;
    }

    template <std::size_t N>
    std::optional<std::array<float, N>> float_array(const json& object, std::string_view key, const Path& path) {
        const json* value = member(object, key);
        if (value == nullptr) return std::nullopt;
        if (!value->is_array() || value->size() != N) {
            report(path / key, INVALID_VALUE);
            return std::nullopt;
        }
        std::array<float, N> out{};
        for (std::size_t i = 0; i < N; ++i) {
            const json& item = (*value)[i];
            if (!item.is_number()) {
                report((path / key)[i], INVALID_VALUE);
                return std::nullopt;
            }
            out[i] = static_cast<float>(item.get<double>());
        }
        return out;
    }

    std::optional<std::string> string_member(const json& object, std::string_view key, const Path& path,
                                             bool required) {
        const json* value = member(object, key);
        if (value == nullptr) {
            if (required) report(path / key, MISSING_DATA);
            return std::nullopt;
        }
        if (!value->is_string()) {
            report(path / key, INVALID_VALUE);
            return std::nullopt;
        }
        // Taken out of the tree, which is the parse's own and goes after the conversion, rather
        // than copied: a data URI can be most of the file.
        return std::move(const_cast<json&>(*value).get_ref<json::string_t&>());
    }

    // A member holding one of the given numbers.
    std::optional<std::uint32_t> enum_member(const json& object, std::string_view key, const Path& path,
                                             bool required, std::initializer_list<std::uint32_t> allowed) {
        const json* value = member(object, key);
        if (value == nullptr) {
            if (required) report(path / key, MISSING_DATA);
            return std::nullopt;
        }
        if (value->is_number_unsigned()) {
            const auto v = value->get<json::number_unsigned_t>();
            for (const std::uint32_t a : allowed) {
                if (v == a) return a;
            }
        }
        report(path / key, INVALID_VALUE);
        return std::nullopt;
    }

    // A member that must be an object (is_object) or an array (is_array); a member of another
    // type is reported, an absent one too when required.
    const json* typed_member(const json& object, std::string_view key, const Path& path, bool required,
                             bool (json::*is_type)() const noexcept) {
        const json* value = member(object, key);
        if (value == nullptr) {
            if (required) report(path / key, MISSING_DATA);
            return nullptr;
        }
        if (!(value->*is_type)()) {
            report(path / key, INVALID_VALUE);
            return nullptr;
        }
        return value;
    }

    const json* object_member(const json& object, std::string_view key, const Path& path, bool required) {
        return typed_member(object, key, path, required, &json::is_object);
    }

    const json* array_member(const json& object, std::string_view key, const Path& path, bool required) {
        return typed_member(object, key, path, required, &json::is_array);
    }

    // One record per element of an array of objects; elements that are not objects are reported
    // and leave a default record.
    template <class T, class Convert>
    std::vector<T> object_list(const json* array, const Path& list, Convert convert) {
        std::vector<T> out;
        if (array == nullptr) return out;
        // Made one by one as the list is read, rather than all at once beforehand: the first touch
        // of a long list's memory is itself a long stretch.
        out.reserve(array->size());
        for (std::size_t i = 0; i < array->size() && !countdown_.stopped(); ++i) {
            T& record = out.emplace_back();
            const Path at = list[i];
            const json& item = (*array)[i];
            if (!item.is_object()) {
                report(at, INVALID_VALUE);
                continue;
            }
            convert(item, at, record);
        }
        return out;
    }

    // A string member holding one of the given names.
    template <class E>
    std::optional<E> name_member(const json& object, std::string_view key, const Path& path, bool required,
                                 std::initializer_list<std::pair<std::string_view, E>> names) {
        const auto text = string_member(object, key, path, required);
        if (!text) return std::nullopt;
        for (const auto& [name, value] : names) {
            if (*text == name) return value;
        }
        report(path / key, INVALID_VALUE);
        return std::nullopt;
    }

    static std::size_t count_of(const json* array) { return array ? array->size() : 0; }

    void texture_ref(const json& object, std::string_view key, const Path& path, std::optional<TextureRef>* out) {
        const json* info = object_member(object, key, path, false);
        if (info == nullptr) return;
        const Path at = path / key;
        const auto index = index_member(*info, "index", at, counts_.textures, true);
        const auto tex_coord = size_member(*info, "texCoord", at, false);
        if (out != nullptr && index) *out = TextureRef{*index, tex_coord.value_or(0)};
    }

    void accessor(const json& object, const Path& path, Accessor& out);
    void animation(const json& object, const Path& path, Animation& out);
    void buffer(const json& object, const Path& path, Buffer& out);
    void buffer_view(const json& object, const Path& path, BufferView& out);
    void image(const json& object, const Path& path, Image& out);
    void material(const json& object, const Path& path, Material& out);
    void mesh(const json& object, const Path& path, Mesh& out);
    void node(const json& object, const Path& path, Node& out);
    void sampler(const json& object, const Path& path, Sampler& out);
    void skin(const json& object, const Path& path, Skin& out);
    void texture(const json& object, const Path& path, Texture& out);

    const json& root_;
    // Counts list elements; once it has stopped, every list stops where it is.
    CancelCountdown countdown_;
    Counts counts_;
    std::string message_ = "invalid glTF:";
    std::size_t problems_ = 0;
};

std::optional<ComponentType> component_type(std::optional<std::uint32_t> value) {
    if (!value) return std::nullopt;
    return static_cast<ComponentType>(*value);
}

void Converter::accessor(const json& object, const Path& path, Accessor& out) {
    out.buffer_view = index_member(object, "bufferView", path, counts_.buffer_views, false);
    out.byte_offset = size_member(object, "byteOffset", path, false).value_or(0);
    const auto type_number = enum_member(object, "componentType", path, true, {5120, 5121, 5122, 5123, 5125, 5126});
    if (type_number) out.component_type = static_cast<ComponentType>(*type_number);
    if (const json* normalized = member(object, "normalized")) {
        if (!normalized->is_boolean()) {
            report(path / "normalized", INVALID_VALUE);
        } else {
            out.normalized = normalized->get<bool>();
            // Only integer components below 32 bits can be normalised.
            if (out.normalized && type_number &&
                (out.component_type == ComponentType::F32 || out.component_type == ComponentType::U32)) {
                report(path / "normalized", INVALID_VALUE);
            }
        }
    }
    const auto count = size_member(object, "count", path, true);
    if (count) out.count = *count;
    const auto type = name_member<AccessorType>(object, "type", path, true,
                                                {{"SCALAR", AccessorType::Scalar},
                                                 {"VEC2", AccessorType::Vec2},
                                                 {"VEC3", AccessorType::Vec3},
                                                 {"VEC4", AccessorType::Vec4},
                                                 {"MAT2", AccessorType::Mat2},
                                                 {"MAT3", AccessorType::Mat3},
                                                 {"MAT4", AccessorType::Mat4}});
    if (type) out.type = *type;
    // The accessor's bytes must have a size that can be computed at all.
    if (count && type_number && type) {
        const std::size_t element = component_size(out.component_type) * component_count(out.type);
        constexpr std::size_t max = std::numeric_limits<std::size_t>::max();
        if (*count > (max - out.byte_offset) / element) report(path / "count", SIZE_EXCEEDS);
    }
    if (const json* sparse = object_member(object, "sparse", path, false)) {
        const Path at = path / "sparse";
        Sparse s;
        s.count = size_member(*sparse, "count", at, true).value_or(0);
        if (const json* indices = object_member(*sparse, "indices", at, true)) {
            const Path ip = at / "indices";
            s.indices.buffer_view = index_member(*indices, "bufferView", ip, counts_.buffer_views, true).value_or(0);
            s.indices.byte_offset = size_member(*indices, "byteOffset", ip, false).value_or(0);
            if (auto t = component_type(enum_member(*indices, "componentType", ip, true, {5121, 5123, 5125}))) {
                s.indices.component_type = *t;
            }
        }
        if (const json* values = object_member(*sparse, "values", at, true)) {
            const Path vp = at / "values";
            s.values.buffer_view = index_member(*values, "bufferView", vp, counts_.buffer_views, true).value_or(0);
            s.values.byte_offset = size_member(*values, "byteOffset", vp, false).value_or(0);
        }
        out.sparse = s;
    }
}

void Converter::animation(const json& object, const Path& path, Animation& out) {
    out.name = string_member(object, "name", path, false);
    out.samplers = object_list<AnimationSampler>(
        array_member(object, "samplers", path, true), path / "samplers",
        [this](const json& s, const Path& at, AnimationSampler& r) {
            r.input = index_member(s, "input", at, counts_.accessors, true).value_or(0);
            r.output = index_member(s, "output", at, counts_.accessors, true).value_or(0);
            r.interpolation = name_member<Interpolation>(s, "interpolation", at, false,
                                                         {{"LINEAR", Interpolation::Linear},
                                                          {"STEP", Interpolation::Step},
                                                          {"CUBICSPLINE", Interpolation::CubicSpline}})
                                  .value_or(Interpolation::Linear);
        });
    const std::size_t sampler_count = out.samplers.size();
    out.channels = object_list<AnimationChannel>(
        array_member(object, "channels", path, true), path / "channels",
        [this, sampler_count](const json& c, const Path& at, AnimationChannel& r) {
            r.sampler = index_member(c, "sampler", at, sampler_count, true).value_or(0);
            const json* target = object_member(c, "target", at, true);
            if (target == nullptr) return;
            const Path tp = at / "target";
            r.node = index_member(*target, "node", tp, counts_.nodes, false);
            r.path = name_member<AnimationPath>(*target, "path", tp, true,
                                                {{"translation", AnimationPath::Translation},
                                                 {"rotation", AnimationPath::Rotation},
                                                 {"scale", AnimationPath::Scale},
                                                 {"weights", AnimationPath::Weights}})
                         .value_or(AnimationPath::Translation);
        });
}

void Converter::buffer(const json& object, const Path& path, Buffer& out) {
    out.uri = string_member(object, "uri", path, false);
    out.byte_length = size_member(object, "byteLength", path, true).value_or(0);
}

void Converter::buffer_view(const json& object, const Path& path, BufferView& out) {
    out.buffer = index_member(object, "buffer", path, counts_.buffers, true).value_or(0);
    out.byte_offset = size_member(object, "byteOffset", path, false).value_or(0);
    const auto length = size_member(object, "byteLength", path, true);
    if (length) {
        out.byte_length = *length;
        if (out.byte_offset > std::numeric_limits<std::size_t>::max() - *length) {
            report(path / "byteLength", SIZE_EXCEEDS);
        }
    }
    if (const auto stride = size_member(object, "byteStride", path, false)) {
        if (*stride < 4 || *stride > 252 || *stride % 4 != 0) {
            report(path / "byteStride", INVALID_VALUE);
        } else {
            out.byte_stride = *stride;
        }
    }
}

void Converter::image(const json& object, const Path& path, Image& out) {
    out.uri = string_member(object, "uri", path, false);
    out.buffer_view = index_member(object, "bufferView", path, counts_.buffer_views, false);
    out.mime_type = string_member(object, "mimeType", path, false);
    const bool has_uri = member(object, "uri") != nullptr;
    const bool has_view = member(object, "bufferView") != nullptr;
    if (!has_uri && !has_view) report(path, MISSING_DATA);
    if (has_uri && has_view) report(path / "bufferView", INVALID_VALUE);
}

void Converter::material(const json& object, const Path& path, Material& out) {
    if (const json* pbr = object_member(object, "pbrMetallicRoughness", path, false)) {
        const Path at = path / "pbrMetallicRoughness";
        if (auto factor = float_array<4>(*pbr, "baseColorFactor", at)) out.base_color_factor = *factor;
        texture_ref(*pbr, "baseColorTexture", at, &out.base_color_texture);
        texture_ref(*pbr, "metallicRoughnessTexture", at, nullptr);
    }
    for (const char* key : {"normalTexture", "occlusionTexture", "emissiveTexture"}) {
        texture_ref(object, key, path, nullptr);
    }
}

void Converter::mesh(const json& object, const Path& path, Mesh& out) {
    out.primitives = object_list<Primitive>(
        array_member(object, "primitives", path, true), path / "primitives",
        [this](const json& p, const Path& at, Primitive& r) {
            if (const json* attributes = object_member(p, "attributes", at, true)) {
                const Path ap = at / "attributes";
                for (const auto& [name, value] : attributes->items()) {
                    if (auto index = index_value(value, ap / name, counts_.accessors)) {
                        r.attributes.emplace_back(name, *index);
                    }
                }
            }
            r.indices = index_member(p, "indices", at, counts_.accessors, false);
            r.material = index_member(p, "material", at, counts_.materials, false);
            if (auto mode = enum_member(p, "mode", at, false, {0, 1, 2, 3, 4, 5, 6})) {
                r.mode = static_cast<PrimitiveMode>(*mode);
            }
            // Morph targets are not read, but their accessors must exist.
            object_list<char>(array_member(p, "targets", at, false), at / "targets",
                              [this](const json& target, const Path& tp, char&) {
                                  for (const auto& [name, value] : target.items()) {
                                      index_value(value, tp / name, counts_.accessors);
                                  }
                              });
        });
}

void Converter::node(const json& object, const Path& path, Node& out) {
    out.children = index_list(object, "children", path, counts_.nodes, false);
    out.mesh = index_member(object, "mesh", path, counts_.meshes, false);
    out.skin = index_member(object, "skin", path, counts_.skins, false);
    index_member(object, "camera", path, counts_.cameras, false);
    out.matrix = float_array<16>(object, "matrix", path);
    if (auto t = float_array<3>(object, "translation", path)) out.translation = *t;
    if (auto r = float_array<4>(object, "rotation", path)) out.rotation = *r;
    if (auto s = float_array<3>(object, "scale", path)) out.scale = *s;
}

void Converter::sampler(const json& object, const Path& path, Sampler& out) {
    out.mag_filter = enum_member(object, "magFilter", path, false, {FILTER_NEAREST, FILTER_LINEAR});
    out.min_filter = enum_member(object, "minFilter", path, false,
                                 {FILTER_NEAREST, FILTER_LINEAR, FILTER_NEAREST_MIPMAP_NEAREST,
                                  FILTER_LINEAR_MIPMAP_NEAREST, FILTER_NEAREST_MIPMAP_LINEAR,
                                  FILTER_LINEAR_MIPMAP_LINEAR});
    const std::initializer_list<std::uint32_t> wraps{WRAP_CLAMP_TO_EDGE, WRAP_MIRRORED_REPEAT, WRAP_REPEAT};
    out.wrap_s = enum_member(object, "wrapS", path, false, wraps).value_or(WRAP_REPEAT);
    out.wrap_t = enum_member(object, "wrapT", path, false, wraps).value_or(WRAP_REPEAT);
}

void Converter::skin(const json& object, const Path& path, Skin& out) {
    out.inverse_bind_matrices = index_member(object, "inverseBindMatrices", path, counts_.accessors, false);
    out.skeleton = index_member(object, "skeleton", path, counts_.nodes, false);
    out.joints = index_list(object, "joints", path, counts_.nodes, true);
}

void Converter::texture(const json& object, const Path& path, Texture& out) {
    out.sampler = index_member(object, "sampler", path, counts_.samplers, false);
    out.source = index_member(object, "source", path, counts_.images, false);
}

Result<Document> Converter::run() {
    const Path& root = ROOT;
    if (const json* asset = object_member(root_, "asset", root, true)) string_member(*asset, "version", root / "asset", true);
    if (const json* required = array_member(root_, "extensionsRequired", root, false)) {
        // No extension is supported, so every required one refuses the file.
        const Path at = root / "extensionsRequired";
        for (std::size_t i = 0; i < required->size(); ++i) {
            report(at[i], (*required)[i].is_string() ? UNSUPPORTED_EXTENSION : INVALID_VALUE);
        }
    }

    // Every top-level list is found, and its faults reported, before any is converted, so that
    // indices can be checked against all the counts.
    enum List { ACCESSORS, ANIMATIONS, BUFFERS, BUFFER_VIEWS, CAMERAS, IMAGES, MATERIALS, MESHES, NODES, SAMPLERS,
                SCENES, SKINS, TEXTURES, LISTS };
    static constexpr std::string_view KEYS[LISTS] = {"accessors", "animations", "buffers", "bufferViews", "cameras",
                                                     "images", "materials", "meshes", "nodes", "samplers",
                                                     "scenes", "skins", "textures"};
    std::array<const json*, LISTS> lists{};
    std::array<std::size_t, LISTS> counts{};
    for (std::size_t l = 0; l < LISTS; ++l) {
        lists[l] = array_member(root_, KEYS[l], root, false);
        counts[l] = count_of(lists[l]);
    }
    counts_ = Counts{counts[ACCESSORS], counts[ANIMATIONS], counts[BUFFERS], counts[BUFFER_VIEWS], counts[CAMERAS],
                     counts[IMAGES],    counts[MATERIALS],  counts[MESHES],  counts[NODES],        counts[SAMPLERS],
                     counts[SCENES],    counts[SKINS],      counts[TEXTURES]};
    Document doc;
    using Self = Converter;
    const auto convert = [&]<class T>(List l, void (Converter::*method)(const json&, const Path&, T&)) {
        return object_list<T>(lists[l], root / KEYS[l],
                              [this, method](const json& o, const Path& p, T& out) { (this->*method)(o, p, out); });
    };
    doc.accessors = convert(ACCESSORS, &Self::accessor);
    doc.animations = convert(ANIMATIONS, &Self::animation);
    doc.buffers = convert(BUFFERS, &Self::buffer);
    doc.buffer_views = convert(BUFFER_VIEWS, &Self::buffer_view);
    object_list<char>(lists[CAMERAS], root / KEYS[CAMERAS], [](const json&, const Path&, char&) {});
    doc.camera_count = counts_.cameras;
    doc.images = convert(IMAGES, &Self::image);
    doc.materials = convert(MATERIALS, &Self::material);
    doc.meshes = convert(MESHES, &Self::mesh);
    doc.nodes = convert(NODES, &Self::node);
    doc.samplers = convert(SAMPLERS, &Self::sampler);
    doc.scene = index_member(root_, "scene", root, counts_.scenes, false);
    doc.scenes = object_list<Scene>(lists[SCENES], root / KEYS[SCENES], [this](const json& o, const Path& p, Scene& out) {
        out.nodes = index_list(o, "nodes", p, counts_.nodes, false);
    });
    doc.skins = convert(SKINS, &Self::skin);
    doc.textures = convert(TEXTURES, &Self::texture);

    if (countdown_.said_yes()) return fail(LOAD_CANCELLED);
    if (problems_ > 0) return fail(std::move(message_));
    return doc;
}

// Where the document's first value starts, for a document that is not an object.
std::size_t first_value_position(std::span<const std::uint8_t> text) {
    std::size_t i = 0;
    if (text.size() >= 3 && text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF) i = 3;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    return i + 1;
}

}  // namespace

Result<Document> parse_gltf_json(std::span<const std::uint8_t> text, CancelCheck cancelled) {
    try {
        JsonTree tree;
        if (auto parsed = parse_json(text, tree.root, cancelled); !parsed) return std::unexpected(std::move(parsed.error()));
        if (!tree.root.is_object()) {
            return fail("the glTF document is not a JSON object" + position_text(text, first_value_position(text)));
        }
        return Converter(tree.root, cancelled).run();
    } catch (const std::bad_alloc&) {
        return std::unexpected(out_of_memory());
    }
}

}  // namespace kalvix::gltf
