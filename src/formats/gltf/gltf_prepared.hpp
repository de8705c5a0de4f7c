#pragma once
// Packed geometry of glTF files: positions and index lists stored the way a mesh keeps them.
// The scene walk copies such an accessor in one block; a GLB file's loader takes it straight from
// the file instead, into the mesh's own list, so that its bytes are not first stored in the blob.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "formats/gltf/gltf_document.hpp"
#include "formats/gltf/gltf_routed_internal.hpp"
#include "model/model.hpp"
#include "model/normalize.hpp"

namespace kalvix {

// Where the elements of an accessor lie in its buffer when they are tightly packed there, with
// no sparse substitution.
struct PackedRange {
    std::size_t buffer = 0;
    std::size_t offset = 0;
    std::size_t length = 0;
};

// The range of an accessor of element_size bytes (type and component type already checked),
// when its view lies inside the buffer's bytes (buffer_size(buffer) gives their number, or
// nothing for a buffer that is not there), the view has no stride or element_size as stride,
// and the elements lie inside the view. Nothing for every other layout.
template <class BufferSize>
std::optional<PackedRange> packed_range(const gltf::Document& document, std::size_t index, std::size_t element_size,
                                        BufferSize&& buffer_size) {
    const gltf::Accessor& accessor = document.accessors[index];
    if (accessor.sparse || !accessor.buffer_view) return std::nullopt;
    const gltf::BufferView& view = document.buffer_views[*accessor.buffer_view];
    if (view.byte_stride && *view.byte_stride != element_size) return std::nullopt;
    const std::optional<std::size_t> size = buffer_size(view.buffer);
    if (!size) return std::nullopt;
    if (view.byte_offset > *size || view.byte_length > *size - view.byte_offset) return std::nullopt;
    if (accessor.byte_offset > view.byte_length) return std::nullopt;
    if (accessor.count > (view.byte_length - accessor.byte_offset) / element_size) return std::nullopt;
    return PackedRange{view.buffer, view.byte_offset + accessor.byte_offset, accessor.count * element_size};
}

// The elements of T that bytes hold in the machine's layout, read one by one with memcpy
// (buffer storage is not storage of T), as a range that a list can be filled from directly.
template <class T>
class ElementsOf {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = T;

    explicit ElementsOf(const std::uint8_t* at) : at_(at) {}

    T operator*() const {
        T element;
        std::memcpy(&element, at_, sizeof(T));
        return element;
    }
    ElementsOf& operator++() {
        at_ += sizeof(T);
        return *this;
    }
    ElementsOf operator++(int) {
        ElementsOf before = *this;
        ++*this;
        return before;
    }
    ElementsOf& operator--() {
        at_ -= sizeof(T);
        return *this;
    }
    ElementsOf& operator+=(difference_type n) {
        at_ += n * static_cast<difference_type>(sizeof(T));
        return *this;
    }
    difference_type operator-(const ElementsOf& other) const {
        return (at_ - other.at_) / static_cast<difference_type>(sizeof(T));
    }
    bool operator==(const ElementsOf& other) const = default;

private:
    const std::uint8_t* at_;
};

// Appends the elements that bytes hold in the machine's layout, copied straight into the list's
// new room: a list that was sized first would write every byte twice.
template <class T>
void append_from_bytes(std::vector<T>& list, std::span<const std::uint8_t> bytes) {
    static_assert(std::is_trivially_copyable_v<T>);
    const std::size_t count = bytes.size() / sizeof(T);
    if (list.capacity() - list.size() < count) list.reserve(std::max(list.size() + count, 2 * list.size()));
    list.insert(list.end(), ElementsOf<T>(bytes.data()), ElementsOf<T>(bytes.data() + count * sizeof(T)));
}

// Packed positions are VEC3 of f32; packed indices are SCALAR of u8, u16 or u32. The size of one
// element, or nothing for any other kind.
std::optional<std::size_t> packed_position_size(const gltf::Accessor& accessor);
std::optional<std::size_t> packed_index_size(const gltf::Accessor& accessor);

// A list read from the file, with what normalize_model would otherwise learn from it later.
struct PreparedPositions {
    std::vector<Vec3> positions;
    // The box, or nothing when a coordinate is infinite or NaN.
    std::optional<PositionBox> box;
};

struct PreparedTriangles {
    std::vector<Triangle> triangles;
    // Whether every index is below the count of the positions its primitive names.
    bool in_range = true;
};

// Positions and triangle lists of a GLB file's binary chunk, read straight into their lists.
// Only accessors that the scene walk reads exactly once, in the packed layout, and whose bytes
// nothing else reads are taken this way; their bytes in the blob stay unset.
class PreparedGeometry {
public:
    // Chooses the ranges to take for the document; read_gltf_file calls it.
    gltf::ChunkRoute route(const gltf::Document& document, std::size_t chunk_length);

    // The list read for an accessor, once; nothing when it was not taken this way.
    std::optional<PreparedPositions> take_positions(std::size_t accessor);
    std::optional<PreparedTriangles> take_triangles(std::size_t accessor);

private:
    struct Target {
        std::size_t index_size = 0;      // 0 for positions
        std::size_t position_count = 0;  // of the primitive whose triangles these are
        std::size_t count = 0;           // positions or triangles the range holds
        bool taken = false;
        PreparedPositions positions;
        PreparedTriangles triangles;
    };
    static constexpr std::size_t NO_TARGET = static_cast<std::size_t>(-1);

    void add(Target& target, std::span<const std::uint8_t> bytes);

    std::vector<Target> targets_;  // one per route range, in order
    std::vector<std::size_t> target_of_;  // by accessor
};

}  // namespace kalvix
