#pragma once
// The loader front end: picks the reader by the file's extension, then drops empty meshes, checks
// and normalises what it read.
#include <filesystem>
#include <vector>

#include "model/model.hpp"
#include "model/normalize.hpp"

namespace kalvix {

// Opens a GLB, glTF, OBJ or STL file into a finished, normalised model.
Result<Model> load_model(const std::filesystem::path& path);

// The end that every load shares: drops the meshes without triangles, then checks and normalises
// the rest (facts: one per mesh, or none); the normalisation asks cancelled as it goes.
Result<Model> finish_model(std::vector<Mesh> meshes, std::vector<MeshFacts> facts, float yaw_offset,
                           CancelCheck cancelled = {});

}  // namespace kalvix
