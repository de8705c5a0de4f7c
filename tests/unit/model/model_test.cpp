/*
 * Checks model normalisation on small hand-built meshes: the whole model is centred on its
 * bounding box and scaled so that the box's half-diagonal becomes one, and failures come in a
 * fixed order. It also checks that meshes without triangles are dropped in order, and how
 * saturating_cast turns floats into integers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "model/model.hpp"
#include "model/normalize.hpp"
#include "base/numeric.hpp"

namespace kalvix {
namespace {

// Builds a mesh from positions and triangles alone; every other field keeps its default.
Mesh mesh_of(std::vector<Vec3> positions, std::vector<Triangle> triangles) {
    Mesh mesh;
    mesh.positions = std::move(positions);
    mesh.triangles = std::move(triangles);
    return mesh;
}

TEST(NormalizeModel, WorkedExample) {
    std::vector<Mesh> meshes{mesh_of({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{0, 1, 2}})};
    ASSERT_TRUE(normalize_model(meshes));
    // The box (0,0,0) to (2,2,0) gives centre (1,1,0) and radius sqrt(8)/2 ≈ 1.414, so (0,0,0)
    // maps to -1/1.414 ≈ -0.7071 on x and y.
    const float h = 0.70710677f;
    const std::vector<Vec3> expected{{-h, -h, 0}, {h, -h, 0}, {-h, h, 0}};
    EXPECT_EQ(meshes[0].positions, expected);
}

// Meshes are checked one after another, each one's positions before its triangles. So the first
// case fails on index 3 of the first mesh before the NaN in the second is reached, and a radius of
// zero gives the surface message.
TEST(NormalizeModel, MessagesInCheckOrder) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        std::vector<Mesh> meshes;
        const char* message;
    } cases[] = {
        {"index in first mesh before NaN in second",
         {mesh_of({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 3}}), mesh_of({{nan, 0, 0}}, {{0, 0, 0}})},
         "A face refers to a missing vertex."},
        {"positions of a mesh before its triangles",
         {mesh_of({{0, 0, 0}, {inf, 0, 0}}, {{0, 1, 2}})},
         "The model contains a non-finite position."},
        {"no meshes", {}, "The model has no drawable surface."},
        {"all corners coincide", {mesh_of({{1, 1, 1}}, {{0, 0, 0}})}, "The model has no drawable surface."},
    };
    for (auto& c : cases) {
        auto result = normalize_model(c.meshes);
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.error().message, c.message) << c.what;
    }
}

TEST(NormalizeModel, HugeCoordinatesDoNotOverflow) {
    // The box spans ±3.4e38 on every axis, a width that overflows float; the centre is 0, so the
    // second corner's x is big / (big·√3).
    const float big = 3.4e38f;
    std::vector<Mesh> meshes{mesh_of({{-big, -big, -big}, {big, big, big}, {big, -big, 0}}, {{0, 1, 2}})};
    ASSERT_TRUE(normalize_model(meshes));
    for (const auto& p : meshes[0].positions)
        for (float v : p) EXPECT_TRUE(std::isfinite(v));
    EXPECT_FLOAT_EQ(meshes[0].positions[1][0], 1.0f / std::sqrt(3.0f));
}

TEST(NormalizeModel, UnusedPositionCountsAndFlatModelPasses) {
    std::vector<Mesh> meshes{mesh_of({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {10, 0, 0}}, {{0, 1, 2}})};
    ASSERT_TRUE(normalize_model(meshes));
    // Position 3 is in no triangle, yet it widens the box to x 0..10, y 0..1, z 0: centre x is 5
    // and the radius is sqrt(100+1)/2 = sqrt(25.25). The zero depth still passes.
    EXPECT_FLOAT_EQ(meshes[0].positions[3][0], 5.0f / std::sqrt(25.25f));
}

TEST(DropEmptyMeshes, KeepsOrder) {
    // The middle mesh has a position but no triangles, so it counts as empty.
    std::vector<Mesh> meshes{mesh_of({{1, 0, 0}}, {{0, 0, 0}}), mesh_of({{9, 9, 9}}, {}),
                             mesh_of({{2, 0, 0}}, {{0, 0, 0}})};
    drop_empty_meshes(meshes);
    ASSERT_EQ(meshes.size(), 2u);
    EXPECT_EQ(meshes[0].positions[0][0], 1.0f);
    EXPECT_EQ(meshes[1].positions[0][0], 2.0f);
}

TEST(SaturatingCast, TruncatesSaturatesAndZeroesNaN) {
    EXPECT_EQ(saturating_cast<std::uint32_t>(2.9f), 2u);
    // Fractions truncate toward zero. Negatives saturate to 0 for unsigned types, NaN becomes 0,
    // and values out of range become the type's maximum or minimum.
    EXPECT_EQ(saturating_cast<std::uint32_t>(-2.9f), 0u);
    EXPECT_EQ(saturating_cast<std::uint32_t>(1e20f), 0xFFFFFFFFu);
    EXPECT_EQ(saturating_cast<std::uint32_t>(std::numeric_limits<float>::quiet_NaN()), 0u);
    EXPECT_EQ(saturating_cast<std::int64_t>(-2.9f), -2);
    EXPECT_EQ(saturating_cast<std::int64_t>(-1e30f), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(saturating_cast<std::int64_t>(1e30), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(saturating_cast<std::uint8_t>(300.0), 255u);
}

}  // namespace
}  // namespace kalvix
