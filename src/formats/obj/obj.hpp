#pragma once
// OBJ import: the reader's models and materials into meshes. read_obj_meshes itself is declared
// with the other format branches in formats/importers.hpp.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "model/model.hpp"
#include "formats/obj/obj_reader.hpp"

namespace kalvix {

// All material libraries of one load read at most this many bytes together, so that a file that
// names a library over and over cannot make one load read or hold without end.
inline constexpr std::uint64_t LIBRARY_BYTES_PER_LOAD = 64u << 20;

// The material-library callback of an OBJ parse: the library named inside the OBJ file at
// obj_path, read from the OBJ file's folder. A name that could leave that folder opens nothing.
// byte_budget is what the libraries of this load may still read; it is lowered by what this one
// reads, and a library that needs more fails.
std::expected<obj::MtlLibrary, obj::ObjError> load_material_file(const std::filesystem::path& obj_path,
                                                                  std::string_view name, std::uint64_t& byte_budget);

// One mesh per model, in order, empty ones included; each model's lists are released as soon
// as its mesh is made.
std::vector<Mesh> obj_models_to_meshes(std::vector<obj::ObjModel>&& models, std::span<const obj::ObjMaterial> materials);

// The model's mesh, coloured by its material's diffuse colour (limited to 0..1) or DEFAULT_COLOR.
Mesh obj_model_to_mesh(obj::ObjModel&& model, std::span<const obj::ObjMaterial> materials);

// Consecutive groups of three values; one or two left over are ignored.
std::vector<Vec3> chunk_positions(std::span<const float> values);

}  // namespace kalvix
