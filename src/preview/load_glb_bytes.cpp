/*
 * Loads a GLB held in memory: checks the magic, parses meshes with read_gltf_bytes_meshes, then
 * finishes the model with the glTF yaw offset.
 */
#include "preview/load_glb_bytes.hpp"

#include <cstring>
#include <new>

#include "formats/gltf/gltf_json.hpp"
#include "formats/importers.hpp"
#include "load/load_model.hpp"

namespace kalvix {

Result<Model> load_glb_bytes(std::span<const std::uint8_t> bytes, const std::atomic<bool>& cancel) {
    // The atomic flag is wrapped as a CancelCheck, so both overloads share one path.
    return load_glb_bytes(bytes, cancel_flag(cancel));
}

Result<Model> load_glb_bytes(std::span<const std::uint8_t> bytes, CancelCheck cancelled) {
    if (bytes.size() < 4 || std::memcmp(bytes.data(), "glTF", 4) != 0) return fail(NOT_A_GLB);
    try {
        auto gltf = read_gltf_bytes_meshes(bytes, cancelled);
        if (!gltf) return std::unexpected(std::move(gltf.error()));
        return finish_model(std::move(gltf->meshes), std::move(gltf->facts), GLTF_YAW_OFFSET, cancelled);
    } catch (const std::bad_alloc&) {
        return std::unexpected(gltf::out_of_memory());
    }
}

}  // namespace kalvix
