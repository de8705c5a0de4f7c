/*
 * Refuses every glTF path with one fixed failure message, whatever the file holds.
 */
#include "core/importers.hpp"

namespace kalvix {

Result<std::vector<Mesh>> load_gltf_meshes(const std::filesystem::path&) {
    return fail("glTF files are not supported yet.");
}

}  // namespace kalvix
