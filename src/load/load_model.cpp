#include "load/load_model.hpp"

#include <iterator>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>

#include "formats/importers.hpp"

namespace kalvix {

namespace {

constexpr const char* CHOOSE_FORMAT = "Choose a GLB, glTF, OBJ, or STL file.";
constexpr const char* OUT_OF_MEMORY = "There is not enough memory to read the model file.";
// The glTF readers' own message, for what runs out after them (the normalisation).
constexpr const char* GLTF_OUT_OF_MEMORY = "There is not enough memory to read the glTF file.";

enum class Format { Gltf, Obj, Stl };

// The text after the last full stop of the final component; a leading full stop alone does
// not start an extension (".glb" has none). Nothing here allocates, so that running out of
// memory is always met with the format known.
std::optional<Format> format_of(const std::filesystem::path& path) {
    if (!path.has_filename()) return std::nullopt;
    // The last element is the file name, read where the path keeps it: filename() would copy it.
    const std::filesystem::path::iterator last = std::prev(path.end());
    const std::filesystem::path::string_type& name = last->native();
    const auto dot = name.rfind(static_cast<std::filesystem::path::value_type>('.'));
    if (dot == std::filesystem::path::string_type::npos || dot == 0) return std::nullopt;
    char ext[4];
    std::size_t length = 0;
    for (std::size_t i = dot + 1; i < name.size(); ++i) {
        const auto unit = static_cast<std::make_unsigned_t<std::filesystem::path::value_type>>(name[i]);
        // Anything outside ASCII, or longer than four letters, cannot match one of the four
        // names, valid Unicode or not.
        if (unit > 0x7F || length == sizeof ext) return std::nullopt;
        char ch = static_cast<char>(unit);
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        ext[length++] = ch;
    }
    const std::string_view extension(ext, length);
    if (extension == "glb" || extension == "gltf") return Format::Gltf;
    if (extension == "obj") return Format::Obj;
    if (extension == "stl") return Format::Stl;
    return std::nullopt;
}

Result<Model> load_format(const std::filesystem::path& path, Format format) {
    Result<std::vector<Mesh>> meshes;
    std::vector<MeshFacts> facts;
    float yaw_offset = 0.0f;
    switch (format) {
        case Format::Gltf:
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

}  // namespace

Result<Model> load_model(const std::filesystem::path& path) {
    const auto format = format_of(path);
    if (!format) return fail(CHOOSE_FORMAT);
    // Running out of memory anywhere on the way ends the load with its message; whatever was
    // built by then is freed on the way out.
    try {
        return load_format(path, *format);
    } catch (const std::bad_alloc&) {
        return fail(*format == Format::Gltf ? GLTF_OUT_OF_MEMORY : OUT_OF_MEMORY);
    }
}

Result<Model> finish_model(std::vector<Mesh> meshes, std::vector<MeshFacts> facts, float yaw_offset,
                           CancelCheck cancelled) {
    facts.resize(meshes.size());
    drop_empty_meshes(meshes, facts);
    if (auto normalized = normalize_model(meshes, facts, cancelled); !normalized) {
        return std::unexpected(std::move(normalized.error()));
    }
    return Model{std::move(meshes), yaw_offset};
}

}  // namespace kalvix
