#pragma once
// The pieces of normalize_model that an importer can run itself while a mesh's data is still in
// cache, and the facts it hands on, so that normalize_model does not read the lists once more.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/cancel.hpp"
#include "model/model.hpp"

namespace kalvix {

// The bounding box of positions in f32; the empty box is +inf .. -inf.
struct PositionBox {
    Vec3 lo;
    Vec3 hi;
    static PositionBox empty();
};

// Folds positions, in order, into box; false when a coordinate is infinite or NaN (box is then
// unspecified). Folding a list in parts, in order, gives the box of the whole list as far as
// normalize_model can tell.
bool fold_positions(std::span<const Vec3> positions, PositionBox& box);

// True when every index is below count.
bool indices_below(std::span<const Triangle> triangles, std::size_t count);

// What is known of one mesh before normalize_model: whatever is missing it works out itself.
struct MeshFacts {
    // The box of the positions, or nothing when a coordinate is infinite or NaN.
    std::optional<std::optional<PositionBox>> box;
    // Whether every index is below the position count.
    std::optional<bool> indices_in_range;
};

// normalize_model asks cancelled once per about this many positions (or meshes, counted as one
// position each when empty), and fails with LOAD_CANCELLED on a yes.
inline constexpr std::size_t NORMALIZE_CHECK_POSITIONS = std::size_t{1} << 16;

// normalize_model with facts for each mesh; a list of facts of another length than meshes
// (empty, say) is not used.
Result<void> normalize_model(std::vector<Mesh>& meshes, std::span<const MeshFacts> facts,
                             CancelCheck cancelled = {});

// drop_empty_meshes, keeping the facts beside their meshes.
void drop_empty_meshes(std::vector<Mesh>& meshes, std::vector<MeshFacts>& facts);

}  // namespace kalvix
