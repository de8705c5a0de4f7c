#pragma once
// The plain road of a glTF load, for comparing with load_model: the whole binary chunk into the
// blob, the scene walk, and normalize_model working everything out itself.
#include <filesystem>

#include "formats/gltf/gltf_document.hpp"
#include "formats/gltf/gltf_scene.hpp"
#include "model/model.hpp"

namespace kalvix::testing {

inline Result<Model> plain_gltf_load(const std::filesystem::path& path) {
    auto gltf = import_gltf(path);
    if (!gltf) return std::unexpected(gltf.error());
    TextureCache cache = TextureCache::for_model(path);
    auto meshes = walk_scene(*gltf, cache);
    if (!meshes) return std::unexpected(meshes.error());
    drop_empty_meshes(*meshes);
    if (auto normalized = normalize_model(*meshes); !normalized) return std::unexpected(normalized.error());
    return Model{std::move(*meshes), GLTF_YAW_OFFSET};
}

}  // namespace kalvix::testing
