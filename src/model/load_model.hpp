#pragma once
// The loader front end: picks the reader by the file's extension, then drops empty meshes, checks
// and normalises what it read.
#include <filesystem>

#include "model/model.hpp"

namespace kalvix {

// Opens a GLB, glTF, OBJ or STL file into a finished, normalised model.
Result<Model> load_model(const std::filesystem::path& path);

}  // namespace kalvix
