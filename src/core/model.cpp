/*
 * Loads a model file chosen by its extension and hands it to the importer for that format. It then
 * drops meshes that have no triangles and normalizes the rest. Normalizing checks that every
 * position is finite and every index is in range. It then moves the centre of the box around all
 * positions to the origin and scales so that half the box's diagonal is 1, which leaves every
 * position within the unit sphere. Only glTF models carry a yaw offset; the other formats get 0.
 */
#include "core/model.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <type_traits>

#include "core/importers.hpp"

namespace kalvix {

namespace {

constexpr const char* CHOOSE_FORMAT = "Choose a GLB, glTF, OBJ, or STL file.";

enum class Format { Gltf, Obj, Stl };

// The text after the last full stop of the final component; a leading full stop alone does
// not start an extension (".glb" has none).
std::optional<Format> format_of(const std::filesystem::path& path) {
    // Works on the platform's native units, so no text conversion of the name can fail first.
    // "Model.GLB" gives glb, and "a.obj.stl" gives stl.
    const auto name = path.filename().native();
    const auto dot = name.rfind(static_cast<std::filesystem::path::value_type>('.'));
    if (dot == std::filesystem::path::string_type::npos || dot == 0) return std::nullopt;
    std::string ext;
    for (std::size_t i = dot + 1; i < name.size(); ++i) {
        const auto unit = static_cast<std::make_unsigned_t<std::filesystem::path::value_type>>(name[i]);
        // Anything outside ASCII cannot match one of the four names, valid Unicode or not.
        if (unit > 0x7F) return std::nullopt;
        char ch = static_cast<char>(unit);
        // Folds case for ASCII letters only.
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
    float yaw_offset = 0.0f;
    switch (*format) {
        case Format::Gltf:
            meshes = load_gltf_meshes(path);
            yaw_offset = GLTF_YAW_OFFSET;
            break;
        case Format::Obj:
            meshes = import_obj(path);
            break;
        case Format::Stl:
            meshes = load_stl(path);
            break;
    }
    // An importer's error is passed on unchanged.
    if (!meshes) return std::unexpected(std::move(meshes.error()));

    // Meshes without triangles are dropped before normalizing, so their positions take no part in
    // the box.
    drop_empty_meshes(*meshes);
    if (auto normalized = normalize_model(*meshes); !normalized) {
        return std::unexpected(std::move(normalized.error()));
    }
    return Model{std::move(*meshes), yaw_offset};
}

void drop_empty_meshes(std::vector<Mesh>& meshes) {
    std::erase_if(meshes, [](const Mesh& mesh) { return mesh.triangles.empty(); });
}

Result<void> normalize_model(std::vector<Mesh>& meshes) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    double lo[3] = {inf, inf, inf};
    double hi[3] = {-inf, -inf, -inf};

    for (const Mesh& mesh : meshes) {
        // Widening each coordinate from f32 to f64 is exact, so the box holds the file's own
        // values.
        for (const Vec3& p : mesh.positions) {
            const double v[3] = {p[0], p[1], p[2]};
            if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) {
                return fail("The model contains a non-finite position.");
            }
            for (int axis = 0; axis < 3; ++axis) {
                if (v[axis] < lo[axis]) lo[axis] = v[axis];
                if (v[axis] > hi[axis]) hi[axis] = v[axis];
            }
        }
        const std::size_t count = mesh.positions.size();
        for (const Triangle& t : mesh.triangles) {
            for (const std::uint32_t index : t) {
                // A mesh's indices are checked after its positions, so a model with faults in two
                // meshes reports the fault of the first mesh.
                if (index >= count) return fail("A face refers to a missing vertex.");
            }
        }
    }

    const double dx = hi[0] - lo[0];
    const double dy = hi[1] - lo[1];
    const double dz = hi[2] - lo[2];
    // Half the box's diagonal. With no positions at all the box stays inverted, so dx is -inf and
    // the radius is infinite; that model fails just like a single repeated point, whose radius is
    // 0.
    const double radius = std::sqrt((dx * dx + dy * dy) + dz * dz) * 0.5;
    if (!std::isfinite(radius) || !(radius > 0.0)) {
        return fail("The model has no drawable surface.");
    }
    const double centre[3] = {(lo[0] + hi[0]) * 0.5, (lo[1] + hi[1]) * 0.5, (lo[2] + hi[2]) * 0.5};

    for (Mesh& mesh : meshes) {
        for (Vec3& p : mesh.positions) {
            for (int axis = 0; axis < 3; ++axis) {
                // For example, a box from (0, 0, 0) to (2, 0, 0) has centre (1, 0, 0) and radius
                // 1, so the point (2, 0, 0) becomes (1, 0, 0).
                p[axis] = static_cast<float>((static_cast<double>(p[axis]) - centre[axis]) / radius);
            }
        }
    }
    return {};
}

}  // namespace kalvix
