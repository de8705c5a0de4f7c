// Feeds arbitrary bytes as a GLB or glTF JSON file through the whole glTF load: the reader, the
// buffers (embedded only, so nothing on disk is touched), the scene walk with its primitives,
// materials and texture decoding, and the common checks; then checks what a loaded model promises.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/gltf/gltf_document.hpp"
#include "formats/gltf/gltf_scene.hpp"
#include "model/model.hpp"
#include "support/check.hpp"

namespace {

using kalvix::testing::check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kalvix;
    auto read = gltf::read_gltf_bytes(std::span(data, size));
    if (!read) {
        check(!read.error().message.empty());
        return 0;
    }
    auto buffers = load_buffers(read->document, std::move(read->blob), std::nullopt);
    if (!buffers) return 0;
    const GltfImport gltf{std::move(read->document), std::move(*buffers)};
    TextureCache cache;
    auto meshes = walk_scene(gltf, cache);
    if (!meshes) {
        check(!meshes.error().message.empty());
        return 0;
    }
    for (const Mesh& mesh : *meshes) {
        for (float c : mesh.color) check(c >= 0.0f && c <= 1.0f);
        if (!mesh.texture) continue;
        const MeshTexture& t = *mesh.texture;
        check(t.uvs.size() == mesh.positions.size());
        for (const Vec2& uv : t.uvs) check(std::isfinite(uv[0]) && std::isfinite(uv[1]));
        check(t.image && t.image->width > 0 && t.image->height > 0);
        check(t.image->width <= MAX_TEXTURE_SIDE && t.image->height <= MAX_TEXTURE_SIDE);
        check(t.image->rgba.size() == std::size_t{t.image->width} * t.image->height * 4);
        check(t.wrap_s >= 1 && t.wrap_s <= 3 && t.wrap_t >= 1 && t.wrap_t <= 3);
    }
    // Every recorded image is either nothing or a well-formed picture.
    for (const auto& [key, image] : cache.entries) {
        if (image) check(image->rgba.size() == std::size_t{image->width} * image->height * 4);
    }
    drop_empty_meshes(*meshes);
    (void)normalize_model(*meshes);
    return 0;
}
