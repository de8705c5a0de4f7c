#pragma once
// The STL reader: a binary or ASCII STL file into one indexed mesh whose equal corners are shared.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/byte_source.hpp"
#include "model/model.hpp"

namespace kalvix {

// Everything the reader gets goes through one buffer of this size.
inline constexpr std::size_t STL_BUFFER_SIZE = 8192;

// A facet keeps its three corner indices only: nothing downstream reads the normal, and keeping
// the corners as u32 lets the facet list become the triangle list without a copy.
using StlFacet = Triangle;

struct StlMesh {
    // Every distinct corner, compared by bit pattern, in the order of first appearance.
    std::vector<Vec3> vertices;
    // One per facet, in file order.
    std::vector<StlFacet> facets;
};

// Decides binary or ASCII from the first line, returns to the start and reads the whole model.
Result<StlMesh> read_stl(ByteSource& source);

// One decimal, inf, infinity or nan word as the f32 nearest to it; false when the word is no number.
bool parse_stl_number(std::string_view word, float& value);

}  // namespace kalvix
