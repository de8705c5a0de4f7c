/*
 * Turns an OBJ file into meshes. read_obj_meshes opens the file and runs the OBJ parse, giving it
 * load_material_file as the callback for material libraries. All libraries of one load draw on a
 * single byte budget, passed by reference. After the parse, each model becomes one mesh coloured
 * by its material, or by no material when every library failed.
 */
#include "formats/obj/obj.hpp"

#include <cmath>

#include "formats/gltf/gltf_scene.hpp"
#include "formats/importers.hpp"
#include "base/local_path.hpp"
#include "platform/file.hpp"

namespace kalvix {

std::expected<obj::MtlLibrary, obj::ObjError> load_material_file(const std::filesystem::path& obj_path,
                                                                  std::string_view name, std::uint64_t& byte_budget) {
    // A name that is not a relative local path fails the same way as a file that cannot be opened.
    if (!is_relative_local_path(name)) return std::unexpected(obj::ObjError::OpenFileFailed);
    // A path that is empty, only a root or only a drive has no folder of its own; a bare file
    // name has an empty one, which joins as the current folder.
    const std::filesystem::path folder = obj_path.has_relative_path() ? obj_path.parent_path() : ".";
    const std::filesystem::path library =
        folder / std::filesystem::path(std::u8string_view(reinterpret_cast<const char8_t*>(name.data()), name.size()));
    auto file = platform::InputFile::open(library);
    if (!file) return std::unexpected(obj::ObjError::OpenFileFailed);
    // byte_budget is a reference, so what this library reads is taken from the budget left for the
    // libraries named later in the same load.
    return obj::parse_mtl(*file, byte_budget);
}

std::vector<Vec3> chunk_positions(std::span<const float> values) {
    // Integer division drops a partial triple: 7 values give 2 positions, and the seventh value is
    // ignored.
    std::vector<Vec3> positions(values.size() / 3);
    for (std::size_t i = 0; i < positions.size(); ++i) {
        positions[i] = {values[3 * i], values[3 * i + 1], values[3 * i + 2]};
    }
    return positions;
}

Mesh obj_model_to_mesh(obj::ObjModel&& model, std::span<const obj::ObjMaterial> materials) {
    // Moving into a local means the model's lists are freed when this function returns, one model
    // at a time.
    const obj::ObjModel source = std::move(model);
    Mesh mesh;
    mesh.color = DEFAULT_COLOR;
    // A missing material, an index past the list or a material without Kd keeps DEFAULT_COLOR.
    if (source.material && *source.material < materials.size() && materials[*source.material].diffuse) {
        mesh.color = *materials[*source.material].diffuse;
    }
    for (float& c : mesh.color) {
        if (c < 0.0f) c = 0.0f;
        if (c > 1.0f) c = 1.0f;
        // "Kd nan" would otherwise leave a colour outside 0..1.
        if (std::isnan(c)) c = 0.0f;
    }
    mesh.positions = chunk_positions(source.positions);
    mesh.triangles = triangle_list(source.indices);
    return mesh;
}

std::vector<Mesh> obj_models_to_meshes(std::vector<obj::ObjModel>&& models,
                                       std::span<const obj::ObjMaterial> materials) {
    std::vector<Mesh> meshes;
    meshes.reserve(models.size());
    for (obj::ObjModel& model : models) meshes.push_back(obj_model_to_mesh(std::move(model), materials));
    models.clear();
    return meshes;
}

Result<std::vector<Mesh>> read_obj_meshes(const std::filesystem::path& path) {
    std::expected<obj::ObjContents, obj::ObjError> contents;
    {
        auto file = platform::InputFile::open(path);
        if (!file) return std::unexpected(std::move(file.error()));
        // One budget for the whole load, shared by every mtllib line through the lambda's
        // reference.
        std::uint64_t library_budget = LIBRARY_BYTES_PER_LOAD;
        contents = obj::parse_obj(*file, [&path, &library_budget](std::string_view name) {
            return load_material_file(path, name, library_budget);
        });
    }
    if (!contents) return fail(std::string(obj::error_text(contents.error())));
    // A material outcome that is an error means no library gave a material.
    const std::vector<obj::ObjMaterial> no_materials;
    const auto& materials = contents->materials ? *contents->materials : no_materials;
    return obj_models_to_meshes(std::move(contents->models), materials);
}

}  // namespace kalvix
