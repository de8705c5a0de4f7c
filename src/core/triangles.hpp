#pragma once
// Index lists into triangles.
#include <cstdint>
#include <span>
#include <vector>

#include "core/model.hpp"

namespace kalvix {

// Consecutive groups of three from the start; one or two indices left over are ignored.
std::vector<Triangle> triangle_list(std::span<const std::uint32_t> indices);

}  // namespace kalvix
