// Feeds arbitrary bytes as a GLB file on disk to load_model, which takes the packed positions and
// indices of the binary chunk straight into the meshes and learns the checks of normalize_model
// on the way, and loads the same file on the plain road (the whole chunk into the blob, the walk,
// normalize_model on its own). Both must give the same model or the same message.
#include <bit>
#include <cstdint>
#include <filesystem>
#include <span>

#include "support/gltf_plain_road.hpp"
#include "load/load_model.hpp"
#include "model/model.hpp"
#include "support/check.hpp"
#include "support/temp_folder.hpp"

namespace {

using kalvix::testing::check;

// A folder of its own, so that names inside the file find nothing beside it; removed at exit.
const kalvix::testing::TempFolder& folder() {
    static const kalvix::testing::TempFolder folder("kalvix-fuzz-");
    return folder;
}

bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kalvix;
    const auto path = folder().write("model.glb", std::span(data, size));
    const auto direct = load_model(path);
    const auto plain = testing::plain_gltf_load(path);
    check(direct.has_value() == plain.has_value());
    if (!direct) {
        check(direct.error().message == plain.error().message);
        return 0;
    }
    check(direct->meshes.size() == plain->meshes.size());
    for (std::size_t m = 0; m < direct->meshes.size(); ++m) {
        const Mesh& a = direct->meshes[m];
        const Mesh& b = plain->meshes[m];
        check(a.positions.size() == b.positions.size() && a.triangles == b.triangles);
        for (std::size_t i = 0; i < a.positions.size(); ++i) {
            for (int axis = 0; axis < 3; ++axis) check(same_bits(a.positions[i][axis], b.positions[i][axis]));
        }
        check(a.texture.has_value() == b.texture.has_value());
        if (a.texture) check(a.texture->uvs == b.texture->uvs);
    }
    return 0;
}
