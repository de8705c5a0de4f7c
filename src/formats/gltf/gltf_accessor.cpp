#include "formats/gltf/gltf_accessor.hpp"

#include <bit>
#include <compare>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <type_traits>

namespace kalvix::gltf {
namespace {

static_assert(std::endian::native == std::endian::little, "glTF data is little-endian and read as stored");

constexpr std::size_t SIZE_MAX_ = std::numeric_limits<std::size_t>::max();

// Elements laid out at a fixed distance in bytes that are known to exist.
struct Strided {
    const std::uint8_t* first = nullptr;
    std::size_t stride = 0;
};

// count elements of element_size bytes, starting offset bytes into the view: the range must lie
// inside the view and the view inside its buffer's bytes. Sparse data is always packed
// (allow_stride false); the main data follows the view's stride when it has one.
std::optional<Strided> view_range(const Document& document, std::size_t view_index, std::size_t offset,
                                  std::size_t count, std::size_t element_size, bool allow_stride,
                                  const BufferData& data) {
    if (view_index >= document.buffer_views.size()) return std::nullopt;
    const BufferView& view = document.buffer_views[view_index];
    const auto size = data.size(view.buffer);
    if (!size) return std::nullopt;
    if (view.byte_offset > *size || view.byte_length > *size - view.byte_offset) return std::nullopt;
    const std::size_t stride = allow_stride && view.byte_stride ? *view.byte_stride : element_size;
    // Overlapping elements are not a layout glTF allows; they would also multiply the bytes.
    if (stride < element_size) return std::nullopt;
    if (offset > view.byte_length) return std::nullopt;
    const std::size_t room = view.byte_length - offset;
    if (count > 0) {
        // (count - 1) × stride + element_size ≤ room, without overflow.
        if (element_size > room) return std::nullopt;
        if ((count - 1) > (room - element_size) / stride) return std::nullopt;
    }
    const std::size_t length = count == 0 ? 0 : (count - 1) * stride + element_size;
    const auto bytes = data.range(view.buffer, view.byte_offset + offset, length);
    if (!bytes) return std::nullopt;
    return Strided{bytes->data(), stride};
}

// What a zero-filled accessor is measured against: the bytes of the buffers holding its sparse
// indices and values (each buffer once). Only those two are looked at, so the cost does not grow
// with the number of buffers.
std::size_t sparse_buffer_bytes(const Document& document, const Sparse& sparse, const BufferData& data) {
    const auto buffer_of = [&](std::size_t view) -> std::optional<std::size_t> {
        if (view >= document.buffer_views.size()) return std::nullopt;
        return document.buffer_views[view].buffer;
    };
    const auto first = buffer_of(sparse.indices.buffer_view);
    const auto second = buffer_of(sparse.values.buffer_view);
    std::size_t total = 0;
    for (const auto buffer : {first, second == first ? std::nullopt : second}) {
        if (!buffer) continue;
        if (const auto size = data.size(*buffer)) total = *size > SIZE_MAX_ - total ? SIZE_MAX_ : total + *size;
    }
    return total;
}

bool zero_fill_allowed(const Document& document, const Sparse& sparse, const BufferData& data, std::size_t count,
                       std::size_t element_size) {
    const std::size_t total = sparse_buffer_bytes(document, sparse, data);
    const std::size_t limit = total > (SIZE_MAX_ - ZERO_FILL_SLACK) / ZERO_FILL_FACTOR
                                  ? SIZE_MAX_
                                  : total * ZERO_FILL_FACTOR + ZERO_FILL_SLACK;
    return count <= limit / element_size;
}

std::size_t sparse_index(const std::uint8_t* p, ComponentType type) {
    switch (type) {
        case ComponentType::U8: return p[0];
        case ComponentType::U16: {
            std::uint16_t v;
            std::memcpy(&v, p, 2);
            return v;
        }
        default: {
            std::uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
    }
}

// Walks strided elements and decodes each on the way (Decode(p) gives the element whose bytes
// start at p), so a list can be built from them in one pass with no zero-filling first.
// Stride 0 means the run-time `stride`; packed elements use their size as a constant, which
// lets the compiler turn the walk into a plain copy.
template <class Out, class Decode, std::size_t Stride = 0>
struct DecodingIterator {
    using iterator_category = std::random_access_iterator_tag;
    using value_type = Out;
    using difference_type = std::ptrdiff_t;
    using pointer = const Out*;
    using reference = Out;

    const std::uint8_t* at = nullptr;
    std::size_t run_time_stride = 0;
    Decode decode{};

    std::size_t stride() const { return Stride ? Stride : run_time_stride; }

    Out operator*() const { return decode(at); }
    Out operator[](difference_type n) const { return *(*this + n); }
    DecodingIterator& operator++() {
        at += stride();
        return *this;
    }
    DecodingIterator operator++(int) {
        DecodingIterator old = *this;
        at += stride();
        return old;
    }
    DecodingIterator& operator--() {
        at -= stride();
        return *this;
    }
    DecodingIterator operator--(int) {
        DecodingIterator old = *this;
        at -= stride();
        return old;
    }
    DecodingIterator& operator+=(difference_type n) {
        at += n * static_cast<difference_type>(stride());
        return *this;
    }
    DecodingIterator& operator-=(difference_type n) { return *this += -n; }
    friend DecodingIterator operator+(DecodingIterator it, difference_type n) { return it += n; }
    friend DecodingIterator operator+(difference_type n, DecodingIterator it) { return it += n; }
    friend DecodingIterator operator-(DecodingIterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const DecodingIterator& a, const DecodingIterator& b) {
        return (a.at - b.at) / static_cast<difference_type>(a.stride());
    }
    friend bool operator==(const DecodingIterator& a, const DecodingIterator& b) { return a.at == b.at; }
    friend auto operator<=>(const DecodingIterator& a, const DecodingIterator& b) { return a.at <=> b.at; }
};

// count elements, decoded in one pass with no zero-filling before it.
template <class Out, class Decode>
std::vector<Out> decode_all(const Strided& main, std::size_t count, std::size_t element_size, Decode decode) {
    const auto n = static_cast<std::ptrdiff_t>(count);
    // Packed elements walk at a constant stride, which lets the compiler copy them in one run.
    if (main.stride == element_size && element_size == Decode::SIZE) {
        const DecodingIterator<Out, Decode, Decode::SIZE> first{main.first, 0, decode};
        return std::vector<Out>(first, first + n);
    }
    const DecodingIterator<Out, Decode> first{main.first, main.stride, decode};
    return std::vector<Out>(first, first + n);
}

// Reads the accessor's elements, each decoded from its element_size bytes by decode; applies
// sparse substitution. Every range is checked before the output is allocated.
template <class Out, class Decode>
std::optional<std::vector<Out>> read_elements(const Document& document, std::size_t index, const BufferData& data,
                                              Decode decode) {
    const Accessor& accessor = document.accessors[index];
    const std::size_t element_size = component_size(accessor.component_type) * component_count(accessor.type);
    const std::size_t count = accessor.count;

    std::optional<Strided> main;
    if (accessor.buffer_view) {
        main = view_range(document, *accessor.buffer_view, accessor.byte_offset, count, element_size, true, data);
        if (!main) return std::nullopt;
    } else if (!accessor.sparse || !zero_fill_allowed(document, *accessor.sparse, data, count, element_size)) {
        return std::nullopt;
    }

    std::optional<Strided> sparse_indices, sparse_values;
    if (accessor.sparse) {
        const Sparse& sparse = *accessor.sparse;
        const std::size_t index_size = component_size(sparse.indices.component_type);
        sparse_indices = view_range(document, sparse.indices.buffer_view, sparse.indices.byte_offset, sparse.count,
                                    index_size, false, data);
        sparse_values = view_range(document, sparse.values.buffer_view, sparse.values.byte_offset, sparse.count,
                                   element_size, false, data);
        if (!sparse_indices || !sparse_values) return std::nullopt;
        for (std::size_t k = 0; k < sparse.count; ++k) {
            if (sparse_index(sparse_indices->first + k * index_size, sparse.indices.component_type) >= count) {
                return std::nullopt;
            }
        }
    }

    // Out of memory is not an unreadable accessor: std::bad_alloc goes on to the load's edge,
    // which ends the load with its message.
    std::vector<Out> out = main ? decode_all<Out>(*main, count, element_size, decode)
                                : std::vector<Out>(count, Out{});  // no view: zeros, which decode to Out{}
    if (accessor.sparse) {
        const Sparse& sparse = *accessor.sparse;
        const std::size_t index_size = component_size(sparse.indices.component_type);
        for (std::size_t k = 0; k < sparse.count; ++k) {
            const std::size_t i = sparse_index(sparse_indices->first + k * index_size, sparse.indices.component_type);
            out[i] = decode(sparse_values->first + k * element_size);
        }
    }
    return out;
}

template <class T>
T load(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

float component_as_float(const std::uint8_t* p, ComponentType type) {
    switch (type) {
        case ComponentType::I8: return normalized_i8(load<std::int8_t>(p));
        case ComponentType::U8: return normalized_u8(p[0]);
        case ComponentType::I16: return normalized_i16(load<std::int16_t>(p));
        case ComponentType::U16: return normalized_u16(load<std::uint16_t>(p));
        case ComponentType::U32: break;
        case ComponentType::F32: return load<float>(p);
    }
    return 0.0f;
}

// N f32 components read as stored.
template <std::size_t N>
struct FloatDecode {
    static constexpr std::size_t SIZE = N * 4;
    std::array<float, N> operator()(const std::uint8_t* p) const {
        std::array<float, N> out;
        for (std::size_t i = 0; i < N; ++i) out[i] = load<float>(p + 4 * i);
        return out;
    }
};

// N components of one 8- or 16-bit integer type, normalised.
template <std::size_t N, ComponentType Type>
struct NormalizedDecode {
    static constexpr std::size_t SIZE = N * (Type == ComponentType::I8 || Type == ComponentType::U8 ? 1 : 2);
    std::array<float, N> operator()(const std::uint8_t* p) const {
        constexpr std::size_t step = Type == ComponentType::I8 || Type == ComponentType::U8 ? 1 : 2;
        std::array<float, N> out;
        for (std::size_t i = 0; i < N; ++i) out[i] = component_as_float(p + i * step, Type);
        return out;
    }
};

// N components of type From converted to To (unsigned integers widened, or floats as stored).
template <class To, class From, std::size_t N>
struct CastDecode {
    static constexpr std::size_t SIZE = N * sizeof(From);
    auto operator()(const std::uint8_t* p) const {
        if constexpr (N == 1) {
            return static_cast<To>(load<From>(p));
        } else {
            std::array<To, N> out;
            for (std::size_t i = 0; i < N; ++i) out[i] = static_cast<To>(load<From>(p + i * sizeof(From)));
            return out;
        }
    }
};

bool usable(const Document& document, std::size_t accessor, AccessorType type) {
    return accessor < document.accessors.size() && document.accessors[accessor].type == type;
}

// Floats as stored, for kinds that glTF stores only as f32.
template <std::size_t N>
std::optional<std::vector<std::array<float, N>>> read_floats(const Document& document, std::size_t accessor,
                                                             const BufferData& data, AccessorType type) {
    if (!usable(document, accessor, type) || document.accessors[accessor].component_type != ComponentType::F32) {
        return std::nullopt;
    }
    return read_elements<std::array<float, N>>(document, accessor, data, FloatDecode<N>{});
}

// Floats for kinds that glTF also stores as normalised 8- or 16-bit integers.
template <std::size_t N>
std::optional<std::vector<std::array<float, N>>> read_normalized(const Document& document, std::size_t accessor,
                                                                 const BufferData& data, AccessorType type) {
    if (!usable(document, accessor, type)) return std::nullopt;
    using Out = std::array<float, N>;
    switch (document.accessors[accessor].component_type) {
        case ComponentType::F32: return read_elements<Out>(document, accessor, data, FloatDecode<N>{});
        case ComponentType::I8:
            return read_elements<Out>(document, accessor, data, NormalizedDecode<N, ComponentType::I8>{});
        case ComponentType::U8:
            return read_elements<Out>(document, accessor, data, NormalizedDecode<N, ComponentType::U8>{});
        case ComponentType::I16:
            return read_elements<Out>(document, accessor, data, NormalizedDecode<N, ComponentType::I16>{});
        case ComponentType::U16:
            return read_elements<Out>(document, accessor, data, NormalizedDecode<N, ComponentType::U16>{});
        case ComponentType::U32: break;
    }
    return std::nullopt;
}

// Unsigned integers of 8 or 16 bits, or of 32 bits when To holds them, N to an element, widened to To.
template <class To, std::size_t N>
auto read_unsigned(const Document& document, std::size_t accessor, const BufferData& data, AccessorType type) {
    using Out = decltype(CastDecode<To, To, N>{}(nullptr));
    std::optional<std::vector<Out>> out;
    if (!usable(document, accessor, type)) return out;
    switch (document.accessors[accessor].component_type) {
        case ComponentType::U8: return read_elements<Out>(document, accessor, data, CastDecode<To, std::uint8_t, N>{});
        case ComponentType::U16: return read_elements<Out>(document, accessor, data, CastDecode<To, std::uint16_t, N>{});
        case ComponentType::U32:
            if constexpr (sizeof(To) >= 4) return read_elements<Out>(document, accessor, data, CastDecode<To, To, N>{});
            break;
        default: break;
    }
    return out;
}

}  // namespace

// The public readers, each one kind of element read the way its kind is stored.
using Doc = const Document&;
using Data = const BufferData&;
std::optional<std::vector<Vec3>> read_positions(Doc d, std::size_t a, Data b) { return read_floats<3>(d, a, b, AccessorType::Vec3); }
std::optional<std::vector<std::uint32_t>> read_indices(Doc d, std::size_t a, Data b) {
    return read_unsigned<std::uint32_t, 1>(d, a, b, AccessorType::Scalar);
}
std::optional<std::vector<Vec2>> read_texcoords(Doc d, std::size_t a, Data b) { return read_normalized<2>(d, a, b, AccessorType::Vec2); }
std::optional<std::vector<Joints>> read_joints(Doc d, std::size_t a, Data b) {
    return read_unsigned<std::uint16_t, 4>(d, a, b, AccessorType::Vec4);
}
std::optional<std::vector<Vec4>> read_weights(Doc d, std::size_t a, Data b) { return read_normalized<4>(d, a, b, AccessorType::Vec4); }
std::optional<std::vector<Matrix>> read_matrices(Doc d, std::size_t a, Data b) { return read_floats<16>(d, a, b, AccessorType::Mat4); }
std::optional<std::vector<float>> read_key_times(Doc d, std::size_t a, Data b) {
    if (!usable(d, a, AccessorType::Scalar) || d.accessors[a].component_type != ComponentType::F32) return std::nullopt;
    return read_elements<float>(d, a, b, CastDecode<float, float, 1>{});
}
// Key values are stored as the vertex attributes of the same kind are.
std::optional<std::vector<Vec3>> read_key_vec3(Doc d, std::size_t a, Data b) { return read_positions(d, a, b); }
std::optional<std::vector<Vec4>> read_key_rotations(Doc d, std::size_t a, Data b) { return read_weights(d, a, b); }

float normalized_u8(std::uint8_t c) noexcept { return static_cast<float>(c) / 255.0f; }
float normalized_u16(std::uint16_t c) noexcept { return static_cast<float>(c) / 65535.0f; }
float normalized_i8(std::int8_t c) noexcept {
    const float v = static_cast<float>(c) / 127.0f;
    return v < -1.0f ? -1.0f : v;
}
float normalized_i16(std::int16_t c) noexcept {
    const float v = static_cast<float>(c) / 32767.0f;
    return v < -1.0f ? -1.0f : v;
}

}  // namespace kalvix::gltf
