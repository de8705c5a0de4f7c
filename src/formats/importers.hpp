#pragma once
// The format branches of load_model. Each returns the meshes of one file before the common
// post-processing (dropping empty meshes, checks, normalisation).
#include <filesystem>
#include <vector>

#include "model/model.hpp"
#include "model/normalize.hpp"

namespace kalvix {

// GLB or glTF JSON (decided by content), with the scene walk, materials and textures.
Result<std::vector<Mesh>> load_gltf_meshes(const std::filesystem::path& path);

// load_gltf_meshes, with what the load learnt of each mesh on the way for normalize_model.
struct GltfMeshes {
    std::vector<Mesh> meshes;
    std::vector<MeshFacts> facts;
};
Result<GltfMeshes> load_gltf_meshes_with_facts(const std::filesystem::path& path);

// OBJ with its MTL material libraries: one mesh per OBJ model.
Result<std::vector<Mesh>> import_obj(const std::filesystem::path& path);

// ASCII or binary STL: exactly one mesh.
Result<std::vector<Mesh>> load_stl(const std::filesystem::path& path);

}  // namespace kalvix
