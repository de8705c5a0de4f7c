/*
 * Turns a flat index list into triangles of three consecutive indices.
 */
#include "core/triangles.hpp"

namespace kalvix {

std::vector<Triangle> triangle_list(std::span<const std::uint32_t> indices) {
    // Integer division: seven indices give two triangles, dropping the seventh.
    std::vector<Triangle> triangles(indices.size() / 3);
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        triangles[t] = {indices[3 * t], indices[3 * t + 1], indices[3 * t + 2]};
    }
    return triangles;
}

}  // namespace kalvix
