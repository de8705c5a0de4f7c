#pragma once
// The format branches of load_model: each reads one file into its meshes, before the common
// post-processing (dropping empty meshes, checks, normalisation).
#include <filesystem>
#include <vector>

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

// OBJ with its MTL material libraries: one mesh per OBJ model.
Result<std::vector<Mesh>> read_obj_meshes(const std::filesystem::path& path);

// ASCII or binary STL: exactly one mesh.
Result<std::vector<Mesh>> read_stl_meshes(const std::filesystem::path& path);

}  // namespace kalvix
