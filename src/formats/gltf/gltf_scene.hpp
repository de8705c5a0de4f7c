#pragma once
// The glTF scene walk: the chosen scene's node tree, walked with an explicit stack, turned into
// a flat list of triangle meshes in world space, each with its material colour and texture.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "formats/gltf/gltf_document.hpp"
#include "model/model.hpp"
#include "formats/gltf/texture.hpp"
#include "base/cancel.hpp"
#include "base/transform.hpp"

namespace kalvix {

struct SceneStackEntry {
    std::size_t node = 0;
    Mat4 parent_world = IDENTITY_MATRIX;
};

// One entry per root with the identity, the last listed root on top; each push is counted by
// pushes, and false means it said stop (the stack then holds some of the roots).
bool push_roots(std::vector<SceneStackEntry>& stack, std::span<const std::size_t> roots, CancelCountdown& pushes);

// One entry per child of node with its world matrix, the last child on top; counted likewise.
bool push_children(std::vector<SceneStackEntry>& stack, const gltf::Node& node, const Mat4& world,
                   CancelCountdown& pushes);

// The node's own matrix, or T x R x S from its parts.
Mat4 local_matrix(const gltf::Node& node);

// One primitive as a mesh with its positions through `world`: nothing for a primitive that draws
// no triangles. Indices are not checked against the positions, nor positions for finiteness.
Result<std::optional<Mesh>> read_primitive(const gltf::Document& document, const gltf::Primitive& primitive,
                                           const Mat4& world, const std::vector<ByteList>& buffers,
                                           TextureCache& cache);

// The most bytes of mesh lists (positions, triangles and texture coordinates together) that one
// walk builds: a small file can name one large accessor from any number of primitives or nodes,
// and every use becomes a mesh of its own.
inline constexpr std::uint64_t MESH_OUTPUT_BUDGET = std::uint64_t{4} << 30;

// The most bytes that the zeros of accessors without a buffer view may take: ZERO_FILL_FACTOR
// times all the buffers' bytes, plus ZERO_FILL_SLACK, which no such accessor can go beyond.
std::uint64_t zero_fill_bound(const std::vector<ByteList>& buffers);

// The element count of an accessor, or nothing when no reader could yield that many elements
// from the bytes there are (zeros: zero_fill_bound): such a read fails on its own before it
// allocates anything.
std::optional<std::size_t> readable_count(const gltf::Document& document, std::size_t accessor, std::uint64_t zeros);

// The bytes that read_primitive makes for a primitive, from the declared counts: its lists, and
// a mesh record for every primitive visited, so that a walk cannot be made to visit primitives
// without end either.
std::uint64_t primitive_output_bytes(const gltf::Document& document, const gltf::Primitive& primitive,
                                     std::uint64_t zeros);

// Every triangle primitive of the chosen scene, in walk order. A primitive whose lists would take
// the total past output_budget ends the walk, before they are made, as being out of memory.
Result<std::vector<Mesh>> walk_scene(const GltfImport& gltf, TextureCache& cache,
                                     std::uint64_t output_budget = MESH_OUTPUT_BUDGET);

std::vector<Triangle> triangle_list(std::span<const std::uint32_t> indices);
std::vector<Triangle> triangle_strip(std::span<const std::uint32_t> indices);
std::vector<Triangle> triangle_fan(std::span<const std::uint32_t> indices);

}  // namespace kalvix
