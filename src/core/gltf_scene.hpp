#pragma once
// The glTF scene walk: the chosen scene's node tree, walked with an explicit stack, turned into
// a flat list of triangle meshes in world space, each with its material colour and texture.
#include <cstdint>
#include <span>
#include <vector>

#include "core/model.hpp"
#include "core/transform.hpp"

namespace kalvix {

std::vector<Triangle> triangle_list(std::span<const std::uint32_t> indices);
std::vector<Triangle> triangle_strip(std::span<const std::uint32_t> indices);
std::vector<Triangle> triangle_fan(std::span<const std::uint32_t> indices);

}  // namespace kalvix
