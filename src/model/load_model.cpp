/*
 * Turns a file path into a normalised Model. The reader is chosen from the file name's extension,
 * matched in lower case and in ASCII only. The glTF reader also hands over per-mesh facts and sets
 * the yaw offset; OBJ and STL give meshes alone. finish_model then drops meshes without triangles,
 * lets normalize_model check and rescale the rest, and wraps them with the yaw offset.
 */
#include "model/load_model.hpp"

#include <string>
#include <type_traits>

#include "formats/importers.hpp"

namespace kalvix {

namespace {

constexpr const char* CHOOSE_FORMAT = "Choose a GLB, glTF, OBJ, or STL file.";

enum class Format { Gltf, Obj, Stl };

// The text after the last full stop of the final component; a leading full stop alone does
// not start an extension (".glb" has none).
std::optional<Format> format_of(const std::filesystem::path& path) {
    const auto name = path.filename().native();
    // Searching in the path's own character type lets wide native names work too. A dot at 0, as
    // in ".glb", or no dot at all gives no format.
    const auto dot = name.rfind(static_cast<std::filesystem::path::value_type>('.'));
    if (dot == std::filesystem::path::string_type::npos || dot == 0) return std::nullopt;
    std::string ext;
    for (std::size_t i = dot + 1; i < name.size(); ++i) {
        // Going through the unsigned type keeps code units above 0x7F from turning negative when
        // char is signed.
        const auto unit = static_cast<std::make_unsigned_t<std::filesystem::path::value_type>>(name[i]);
        // Anything outside ASCII cannot match one of the four names, valid Unicode or not.
        if (unit > 0x7F) return std::nullopt;
        char ch = static_cast<char>(unit);
        // Folding to lower case lets "Model.GLB" give "glb" and so Format::Gltf; "a." gives an
        // empty extension and no format.
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        ext.push_back(ch);
    }
    if (ext == "glb" || ext == "gltf") return Format::Gltf;
    if (ext == "obj") return Format::Obj;
    if (ext == "stl") return Format::Stl;
    return std::nullopt;
}

}  // namespace

Result<Model> load_model(const std::filesystem::path& path) {
    const auto format = format_of(path);
    if (!format) return fail(CHOOSE_FORMAT);

    Result<std::vector<Mesh>> meshes;
    std::vector<MeshFacts> facts;
    float yaw_offset = 0.0f;
    switch (*format) {
        case Format::Gltf:
            // On failure only the reader's error is carried on; the facts stay empty.
            if (auto gltf = read_gltf_meshes(path); gltf) {
                meshes = std::move(gltf->meshes);
                facts = std::move(gltf->facts);
            } else {
                meshes = std::unexpected(std::move(gltf.error()));
            }
            yaw_offset = GLTF_YAW_OFFSET;
            break;
        case Format::Obj:
            meshes = read_obj_meshes(path);
            break;
        case Format::Stl:
            meshes = read_stl_meshes(path);
            break;
    }
    if (!meshes) return std::unexpected(std::move(meshes.error()));
    return finish_model(std::move(*meshes), std::move(facts), yaw_offset);
}

Result<Model> finish_model(std::vector<Mesh> meshes, std::vector<MeshFacts> facts, float yaw_offset) {
    // OBJ and STL leave facts empty, so they become default facts. Their empty optionals make
    // normalize_model work out each box and index check itself. The equal lengths also keep
    // drop_empty_meshes from clearing them.
    facts.resize(meshes.size());
    drop_empty_meshes(meshes, facts);
    // When every mesh is dropped, the box stays +inf..-inf and the radius is infinite, so this
    // fails with "no drawable surface".
    if (auto normalized = normalize_model(meshes, facts); !normalized) {
        return std::unexpected(std::move(normalized.error()));
    }
    return Model{std::move(meshes), yaw_offset};
}

}  // namespace kalvix
