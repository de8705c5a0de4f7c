/*
 * Checks StudioScene::pose, which takes one local matrix per node, composes world matrices along
 * scene.order and then rewrites each mesh's positions. A skinned mesh is moved by weighted joint
 * matrices and an unskinned one by its node's world matrix, and the result is stored as (p -
 * rest_center) / rest_radius. The tests build scenes by hand with chain and add_mesh, whose meshes
 * and bindings are pushed in step so index i of each belongs together. Further tests cover
 * joint_matrices, what a failed pose leaves written, and bit-for-bit agreement between the Vector
 * and Scalar kernels.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "scene/studio_scene.hpp"
#include "scene/studio_scene_internal.hpp"
#include "support/scene_fixtures.hpp"

namespace kalvix {
namespace {

// Matrices are stored column by column, so the translation sits in the fourth column.
Mat4 translation(float x, float y, float z) { return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x, y, z, 1}}}; }

// A chain of nodes 0 <- 1 <- 2 ... (each the child of the one before), with the given meshes.
StudioScene chain(std::size_t node_count) {
    // Each node's parent is the one before it, and order lists nodes 0 to n-1, so every parent is
    // composed before its children.
    StudioScene scene;
    scene.nodes.resize(node_count);
    for (std::size_t n = 0; n < node_count; ++n) {
        if (n > 0) scene.nodes[n].parent = n - 1;
        scene.order.push_back(n);
    }
    scene.world.assign(node_count, IDENTITY_MATRIX);
    // A centre of 0 and a radius of 1 make the stored positions equal the world positions.
    scene.rest_center = {0, 0, 0};
    scene.rest_radius = 1.0;
    return scene;
}

// The mesh starts at its rest positions and carries one placeholder triangle. An empty skin makes
// the binding unskinned, following its node.
void add_mesh(StudioScene& scene, std::vector<Vec3> rest, std::size_t node, std::optional<std::size_t> skin = {},
              std::vector<VertexInfluence> influences = {}) {
    Mesh mesh;
    mesh.positions = rest;
    mesh.triangles = {{0, 0, 0}};
    scene.model.meshes.push_back(mesh);
    scene.bindings.push_back({skin, std::move(rest), std::move(influences), node});
}

// The rest matrices used as locals, which poses the scene at rest.
std::vector<Mat4> locals_of(const StudioScene& scene) {
    std::vector<Mat4> locals;
    for (const SceneNode& node : scene.nodes) locals.push_back(node.rest_matrix);
    return locals;
}

TEST(Pose, SkinWeights) {
    // Joint 0 at rest, joint 1 moved by (4, 0, 0) and scaled by 2; the mesh's own node is moved
    // too, which a skinned mesh ignores.
    StudioScene scene = chain(3);
    // Replaces chain's nodes with default-constructed ones, dropping the parent links it set.
    scene.nodes = {{}, {}, {}};
    scene.order = {0, 1, 2};
    // Joint 0 is node 1 (identity) and joint 1 is node 2, which maps (1, 2, 3) to (2 + 4, 4, 6) =
    // (6, 4, 6). Both inverse binds are identity.
    scene.skins.push_back({{1, 2}, {IDENTITY_MATRIX, IDENTITY_MATRIX}});
    const Vec3 p{1, 2, 3};
    add_mesh(scene, {p, p, p, p}, 0, 0,
             {{{1, 0, 0, 0}, {1, 0, 0, 0}},
              {{1, 1, 1, 1}, {0.25f, 0.25f, 0.25f, 0.25f}},
              {{0, 1, 0, 0}, {0.5f, 0.5f, 0, 0}},
              {{1, 0, 0, 0}, {0, 1, 0, 0}}});
    // Positions are stored as (p - (1, 0, 0)) / 2, so (6, 4, 6) becomes (2.5, 2, 3).
    scene.rest_center = {1, 0, 0};
    scene.rest_radius = 2.0;
    // Node 0's move by 100 would shift an unskinned mesh on node 0, so the results below show the
    // skin ignores it.
    const std::vector<Mat4> locals{translation(100, 0, 0), IDENTITY_MATRIX,
                                   {{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {4, 0, 0, 1}}}};
    ASSERT_TRUE(scene.pose(locals));
    const auto& out = scene.model.meshes[0].positions;
    // Slot 0 alone: joint 1's matrix, normalised.
    EXPECT_EQ(out[0], (Vec3{(6.0f - 1) / 2, 2, 3}));
    // Four slots of one joint land where that joint puts the vertex.
    EXPECT_EQ(out[1], (Vec3{(6.0f - 1) / 2, 2, 3}));
    // Half each: (1, 2, 3) and (6, 4, 6).
    EXPECT_EQ(out[2], (Vec3{(3.5f - 1) / 2, 1.5f, 2.25f}));
    // The only nonzero weight is in slot 1 and names joint 0, which is identity. The vertex
    // therefore stays at (1, 2, 3) and stores as (0, 1, 1.5).
    EXPECT_EQ(out[3], (Vec3{0, 1, 1.5f}));
}

TEST(Pose, UnskinnedMeshesFollowTheirNode) {
    StudioScene scene = chain(2);
    add_mesh(scene, {{0, 0, 0}, {1, 1, 1}}, 1);
    // With a radius of 4, a move of 1 in world space becomes 0.25 in stored positions.
    scene.rest_radius = 4.0;
    ASSERT_TRUE(scene.pose(std::vector<Mat4>{IDENTITY_MATRIX, IDENTITY_MATRIX}));
    const auto at_rest = scene.model.meshes[0].positions;
    // Moving the parent by (1, 0, 0) shifts every vertex by 1 / radius in x.
    ASSERT_TRUE(scene.pose(std::vector<Mat4>{translation(1, 0, 0), IDENTITY_MATRIX}));
    for (std::size_t k = 0; k < at_rest.size(); ++k) {
        EXPECT_EQ(scene.model.meshes[0].positions[k], (Vec3{at_rest[k][0] + 0.25f, at_rest[k][1], at_rest[k][2]}));
    }
    // Node 1's world matrix is its parent's times its own identity local.
    EXPECT_EQ(scene.world[1], translation(1, 0, 0));
}

TEST(Pose, FailuresLeaveThePartlyWrittenPose) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    {
        // Order 0, 1, 2, 3 down a chain: node 2's NaN stops the pass after writing nodes 0 to 2.
        StudioScene scene = chain(4);
        add_mesh(scene, {{1, 0, 0}}, 3);
        const auto positions = scene.model.meshes[0].positions;
        // World entry 3 is preset to a marker, so the test can see the failed pass never reached
        // it.
        const Mat4 old_last = scene.world[3] = translation(9, 9, 9);
        Mat4 bad = IDENTITY_MATRIX;
        bad[1][1] = nan;
        const auto result = scene.pose(std::vector<Mat4>{translation(1, 0, 0), translation(0, 1, 0), bad, IDENTITY_MATRIX});
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, "Non-finite animated transform.");
        EXPECT_EQ(scene.world[0], translation(1, 0, 0));
        // World 1 is T(1, 0, 0) times T(0, 1, 0) = T(1, 1, 0).
        EXPECT_EQ(scene.world[1], translation(1, 1, 0));
        EXPECT_TRUE(std::isnan(scene.world[2][1][1]));
        EXPECT_EQ(scene.world[3], old_last);
        // The pass fails while composing matrices, before any vertex is written.
        EXPECT_EQ(scene.model.meshes[0].positions, positions);
    }
    {
        // A vertex that overflows: the mesh before it and the vertices before it are posed.
        StudioScene scene = chain(2);
        add_mesh(scene, {{1, 0, 0}}, 0);
        add_mesh(scene, {{1, 0, 0}, {3e38f, 0, 0}, {2, 0, 0}}, 1);
        // Preset markers show which of mesh 1's vertices the pass wrote before failing.
        scene.model.meshes[1].positions = {{7, 7, 7}, {7, 7, 7}, {7, 7, 7}};
        // Node 1's world matrix is T(1, 0, 0) times a doubling in x. That maps (1, 0, 0) to 3,
        // while 3e38 doubled overflows to infinity.
        const auto result = scene.pose(std::vector<Mat4>{translation(1, 0, 0), Mat4{{{2, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}});
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, "Animation produced a non-finite vertex.");
        EXPECT_EQ(scene.model.meshes[0].positions[0], (Vec3{2, 0, 0}));
        EXPECT_EQ(scene.model.meshes[1].positions, (std::vector<Vec3>{{3, 0, 0}, {7, 7, 7}, {7, 7, 7}}));
    }
}

TEST(Pose, RestPoseAfterLoadingWritesTheSamePositions) {
    gltf_test::TempFolder dir;
    auto scene = StudioScene::load(dir.write("bar.glb", testing::skinned_bar_glb()));
    ASSERT_TRUE(scene) << scene.error().message;
    const StudioScene loaded = *scene;
    // Posing with the rest matrices must reproduce the loaded positions and world matrices
    // exactly, not merely closely.
    ASSERT_TRUE(scene->pose(locals_of(*scene)));
    EXPECT_EQ(scene->model.meshes[0].positions, loaded.model.meshes[0].positions);
    EXPECT_EQ(scene->world, loaded.world);
}

TEST(Pose, JointMatrices) {
    // Skin 0 gives world 1 times T(0, -1, 0) = T(0, 1, 0), then world 0 times identity. Skin 1
    // names one joint but has no inverse binds.
    std::vector<Skin> skins{{{1, 0}, {translation(0, -1, 0), IDENTITY_MATRIX}}, {{0}, {}}};
    const std::vector<Mat4> world{translation(5, 0, 0), translation(0, 2, 0)};
    const auto joints = joint_matrices(skins, world);
    ASSERT_EQ(joints.size(), 2u);
    EXPECT_EQ(joints[0], (std::vector<Mat4>{translation(0, 1, 0), translation(5, 0, 0)}));
    // Only as many as both lists hold.
    EXPECT_TRUE(joints[1].empty());
}

// Random scenes, random poses: the vector loop and the plain loop write the same bits, and fail
// at the same vertex.
TEST(Pose, VectorLoopMatchesThePlainLoop) {
    // A fixed seed makes every failing round reproducible.
    std::mt19937 random(2024);
    std::uniform_real_distribution<float> unit(-1, 1);
    std::uniform_int_distribution<int> exponent(-30, 30);
    // Returns 0 for 1 draw in 20 and -0 for 1 in 20. Another 1 in 20 scales by 2 to a power in
    // [-120, 120], far enough to overflow or underflow. The rest stay within 2 to the power ±5.
    const auto value = [&] {
        const int kind = std::uniform_int_distribution<int>(0, 19)(random);
        if (kind == 0) return 0.0f;
        if (kind == 1) return -0.0f;
        return std::ldexp(unit(random), kind == 2 ? exponent(random) * 4 : exponent(random) / 6);
    };
    for (int round = 0; round < 200; ++round) {
        const std::size_t node_count = 1 + random() % 6;
        StudioScene scene = chain(node_count);
        // Parents earlier in a shuffled tree.
        for (std::size_t n = 1; n < node_count; ++n) scene.nodes[n].parent = random() % n;
        const std::size_t joint_count = 1 + random() % 5;
        Skin skin;
        for (std::size_t j = 0; j < joint_count; ++j) {
            // Joints may repeat and may be any node. The inverse binds take raw values, zeros and
            // huge entries included.
            skin.joints.push_back(random() % node_count);
            Mat4 m;
            for (auto& c : m)
                for (float& v : c) v = value();
            skin.inverse_binds.push_back(m);
        }
        scene.skins.push_back(skin);
        for (int mesh = 0; mesh < 3; ++mesh) {
            std::vector<Vec3> rest;
            std::vector<VertexInfluence> influences;
            const std::size_t count = 1 + random() % 40;
            for (std::size_t k = 0; k < count; ++k) {
                rest.push_back({value(), value(), value()});
                VertexInfluence influence;
                for (int slot = 0; slot < 4; ++slot) {
                    influence.joints[slot] = static_cast<std::uint16_t>(random() % joint_count);
                    // Weights are non-negative but not normalised, so their sums vary.
                    influence.weights[slot] = std::abs(value());
                }
                influences.push_back(influence);
            }
            // Mesh 1 is unskinned, and meshes 0 and 2 use skin 0.
            const bool skinned = mesh != 1;
            add_mesh(scene, rest, random() % node_count, skinned ? std::optional<std::size_t>(0) : std::nullopt,
                     skinned ? influences : std::vector<VertexInfluence>{});
        }
        scene.rest_center = {value(), value(), value()};
        // The radius is [0.5, 1.5) times 2 to a power in [-30, 30].
        scene.rest_radius = std::ldexp(1.0 + unit(random) / 2, exponent(random));
        std::vector<Mat4> locals(node_count);
        for (Mat4& m : locals)
            for (auto& c : m)
                for (float& v : c) v = std::ldexp(unit(random), exponent(random) / 10);

        // Separate copies let each kernel write into an identical starting scene.
        StudioScene vector = scene, plain = scene;
        const auto a = pose_with(vector, locals, PoseKernel::Vector);
        const auto b = pose_with(plain, locals, PoseKernel::Scalar);
        // Both kernels must succeed or fail together, and when they fail they must give the same
        // message.
        ASSERT_EQ(a.has_value(), b.has_value()) << round;
        if (!a) {
            EXPECT_EQ(a.error().message, b.error().message);
        }
        for (std::size_t i = 0; i < scene.model.meshes.size(); ++i) {
            const auto& pa = vector.model.meshes[i].positions;
            const auto& pb = plain.model.meshes[i].positions;
            for (std::size_t k = 0; k < pa.size(); ++k) {
                for (std::size_t c = 0; c < 3; ++c) {
                    // Compares every vertex, including those left unwritten after a failure, so a
                    // kernel that stops at a different vertex shows up here.
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(pa[k][c]), std::bit_cast<std::uint32_t>(pb[k][c]))
                        << "round " << round << " mesh " << i << " vertex " << k;
                }
            }
        }
    }
}

}  // namespace
}  // namespace kalvix
