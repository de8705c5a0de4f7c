#pragma once
// The format branches of load_model: each reads one file into its meshes, before the common
// post-processing (dropping empty meshes, checks, normalisation).
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "base/cancel.hpp"
#include "model/model.hpp"
#include "model/normalize.hpp"

namespace kalvix {

// The meshes of a glTF file, with what the load learnt of each mesh on the way for
// normalize_model (one entry per mesh).
struct GltfMeshes {
    std::vector<Mesh> meshes;
    std::vector<MeshFacts> facts;
};

// GLB or glTF JSON (decided by content), with the scene walk, materials and textures.
Result<GltfMeshes> read_gltf_meshes(const std::filesystem::path& path);

// read_gltf_meshes for a file held in memory: nothing outside the bytes is read, so
// a buffer named by a URI other than a data URI fails the load and such an image is left out.
// The JSON parse asks cancelled every few thousand values (gltf::CANCEL_CHECK_VALUES) and bytes
// (gltf::CANCEL_CHECK_BYTES), the conversion every few thousand list elements, the decoding of a
// data URI every URI_CODEC_PIECE bytes; the counting pass before the walk every few thousand nodes
// and primitives, and both passes every few thousand nodes they put on their stack; the walk asks
// at each node it takes from its stack (before looking at it), at each primitive (before its
// mode), and once after the walk. A yes fails the load with LOAD_CANCELLED.
Result<GltfMeshes> read_gltf_bytes_meshes(std::span<const std::uint8_t> bytes, CancelCheck cancelled);

// OBJ with its MTL material libraries: one mesh per OBJ model.
Result<std::vector<Mesh>> read_obj_meshes(const std::filesystem::path& path);

// ASCII or binary STL: exactly one mesh.
Result<std::vector<Mesh>> read_stl_meshes(const std::filesystem::path& path);

}  // namespace kalvix
