/*
 * Tests compose_trs against the hand-written file formula to the bit and against worked points. It
 * also checks the order multiply applies its operands in, that transform_positions keeps values
 * and never divides by w, and how index lists become triangles as lists, strips and fans.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "formats/gltf/gltf_scene.hpp"
#include "base/transform.hpp"
#include "support/trs_by_hand.hpp"

namespace kalvix {
namespace {

TEST(ComposeTrs, DefaultsGiveIdentity) {
    EXPECT_EQ(compose_trs({0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}), IDENTITY_MATRIX);
}

// Bit for bit the file's formula, for unit, unnormalised and mirrored rotations and scales.
TEST(ComposeTrs, FollowsTheFileFormulaToTheBit) {
    // The split rotation tells the two ways of summing the diagonal apart.
    ASSERT_NE(testing::file_trs_by_hand({0, 0, 0}, testing::SPLIT_ROTATION, {1, 1, 1})[0][0],
              testing::sampled_trs_by_hand({0, 0, 0}, testing::SPLIT_ROTATION, {1, 1, 1})[0][0]);
    // The fixed seed makes the random cases repeatable, and the printed quaternion names the one
    // that failed.
    for (const auto& [t, q, s] : testing::trs_cases(19)) {
        EXPECT_TRUE(testing::same_matrix(compose_trs(t, q, s), testing::file_trs_by_hand(t, q, s))) << q[0] << " " << q[1] << " " << q[2] << " " << q[3];
    }
}

TEST(ComposeTrs, ScaleThenRotateThenTranslate) {
    const float h = 0.70710677f;  // 90 degrees about z
    const Mat4 m = compose_trs({10, 20, 30}, {0, 0, h, h}, {2, 3, 4});
    const Vec3 p = transform_point(m, {1, 1, 1});
    // Scaled to (2, 3, 4), turned to (-3, 2, 4), moved.
    EXPECT_NEAR(p[0], 7.0f, 1e-5f);
    EXPECT_NEAR(p[1], 22.0f, 1e-5f);
    EXPECT_NEAR(p[2], 34.0f, 1e-5f);
}

TEST(ComposeTrs, QuaternionUsedAsStored) {
    // (0, 0, 1, 1) is 90 degrees about z at length sqrt 2; unnormalised it also scales and shears.
    const Mat4 m = compose_trs({0, 0, 0}, {0, 0, 1, 1}, {1, 1, 1});
    // For (0, 0, 1, 1), the x column is (1 - 2, 2, 0) = (-1, 2, 0), with the length never divided
    // out. The z column stays (0, 0, 1) because x and y are zero.
    EXPECT_EQ(transform_point(m, {1, 0, 0}), (Vec3{-1, 2, 0}));
    EXPECT_EQ(transform_point(m, {0, 0, 1}), (Vec3{0, 0, 1}));
}

TEST(Multiply, ParentAppliesAfterChild) {
    const Mat4 parent{{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {10, 0, 0, 1}}};
    const Mat4 child{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}}};
    // The child applies first: the origin goes to (1, 2, 3), is doubled to (2, 4, 6), then shifted
    // to (12, 4, 6). In the other order the parent moves it to (10, 0, 0) and the child then
    // shifts it to (11, 2, 3).
    EXPECT_EQ(transform_point(multiply(parent, child), {0, 0, 0}), (Vec3{12, 4, 6}));
    EXPECT_EQ(transform_point(multiply(child, parent), {0, 0, 0}), (Vec3{11, 2, 3}));
}

TEST(TransformPositions, IdentityKeepsFiniteValues) {
    const std::vector<Vec3> points{{1.5f, -2.25f, 1e30f}, {3.4e38f, -3.4e38f, 1e-40f}, {0.1f, -0.0f, 0.3f}};
    const auto out = transform_positions(points, IDENTITY_MATRIX);
    EXPECT_EQ(out, points);
    // Values pass through unchanged down to the sign of -0.0 and the subnormal 1e-40, even beside
    // 3.4e38.
    EXPECT_TRUE(std::signbit(out[2][1]));
}

TEST(TransformPositions, NoDivisionByW) {
    Mat4 m = IDENTITY_MATRIX;
    m[3][3] = 4.0f;
    // For (1, 2, 3), w comes to 1·1 + 4 = 5, so the unchanged result shows that w is never divided
    // out.
    m[0][3] = 1.0f;
    EXPECT_EQ(transform_positions({{1, 2, 3}}, m), (std::vector<Vec3>{{1, 2, 3}}));
}

TEST(Triangles, ListStripAndFan) {
    const std::vector<std::uint32_t> seven{0, 1, 2, 3, 4, 5, 6};
    EXPECT_EQ(triangle_list(seven), (std::vector<Triangle>{{0, 1, 2}, {3, 4, 5}}));
    // The strip swaps the first two indices of every odd triangle, giving {2, 1, 3}, while the fan
    // keeps index 0 in every triangle.
    EXPECT_EQ(triangle_strip(std::span(seven).first(5)), (std::vector<Triangle>{{0, 1, 2}, {2, 1, 3}, {2, 3, 4}}));
    EXPECT_EQ(triangle_fan(std::span(seven).first(4)), (std::vector<Triangle>{{0, 1, 2}, {0, 2, 3}}));
    const std::vector<std::uint32_t> two{5, 6};
    // Fewer than three indices give no triangle in any of the three forms.
    EXPECT_TRUE(triangle_list(two).empty());
    EXPECT_TRUE(triangle_strip(two).empty());
    EXPECT_TRUE(triangle_fan(two).empty());
    EXPECT_TRUE(triangle_strip({}).empty());
    EXPECT_TRUE(triangle_fan({}).empty());
}

}  // namespace
}  // namespace kalvix
