/*
 * Turns a primitive's index list into triangles under the three glTF triangle topologies. Indices
 * left over that complete no triangle are dropped.
 */
#include "core/gltf_scene.hpp"

namespace kalvix {

std::vector<Triangle> triangle_list(std::span<const std::uint32_t> indices) {
    std::vector<Triangle> out;
    out.reserve(indices.size() / 3);
    // A trailing one or two indices are ignored, so seven indices give two triangles.
    for (std::size_t k = 0; k + 3 <= indices.size(); k += 3) {
        out.push_back({indices[k], indices[k + 1], indices[k + 2]});
    }
    return out;
}

std::vector<Triangle> triangle_strip(std::span<const std::uint32_t> indices) {
    std::vector<Triangle> out;
    if (indices.size() < 3) return out;
    out.reserve(indices.size() - 2);
    for (std::size_t k = 0; k + 2 < indices.size(); ++k) {
        if (k % 2 == 0) {
            out.push_back({indices[k], indices[k + 1], indices[k + 2]});
        } else {
            // Odd triangles swap their first two indices to keep the winding: indices 0 1 2 3 give
            // (0 1 2) and (2 1 3).
            out.push_back({indices[k + 1], indices[k], indices[k + 2]});
        }
    }
    return out;
}

std::vector<Triangle> triangle_fan(std::span<const std::uint32_t> indices) {
    std::vector<Triangle> out;
    if (indices.size() < 3) return out;
    out.reserve(indices.size() - 2);
    for (std::size_t k = 1; k + 1 < indices.size(); ++k) {
        // Every triangle shares the first index: indices 0 1 2 3 give (0 1 2) and (0 2 3).
        out.push_back({indices[0], indices[k], indices[k + 1]});
    }
    return out;
}

}  // namespace kalvix
