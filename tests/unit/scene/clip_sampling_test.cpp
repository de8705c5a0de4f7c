#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "scene/studio_scene.hpp"
#include "scene/studio_scene_internal.hpp"
#include "support/scene_fixtures.hpp"
#include "support/trs_by_hand.hpp"

namespace kalvix {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

AnimationChannel channel(std::vector<float> times, std::vector<Vec4> values, Interpolation interpolation,
                         ChannelPath path = ChannelPath::Translation) {
    return {std::move(times), std::move(values), 0, interpolation, path};
}

void expect_near(const Vec4& got, const Vec4& want, float tolerance, const std::string& what) {
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << what << ", component " << i;
}

TEST(ClipSampling, KeySearchAndInterpolation) {
    const Vec4 zero{0, 0, 0, 0}, one{1, 0, 0, 0};
    struct Case {
        const char* what;
        AnimationChannel channel;
        float t;
        Vec4 want;
    } cases[] = {
        {"before a first key at 0.5", channel({0.5f, 1}, {one, zero}, Interpolation::Linear), 0.2f, one},
        {"at a key that is not the last", channel({0, 1, 2}, {zero, one, zero}, Interpolation::Linear), 1, one},
        {"at the last key", channel({0, 1}, {zero, {0.3f, 0.7f, 0.1f, 0}}, Interpolation::Linear), 1, {0.3f, 0.7f, 0.1f, 0}},
        {"one key", channel({0.4f}, {one}, Interpolation::Linear), 3, one},
        {"step just before a key", channel({0, 1}, {zero, one}, Interpolation::Step), 0.999f, zero},
        {"step at the key", channel({0, 1}, {zero, one}, Interpolation::Step), 1, one},
        {"linear", channel({0, 2}, {zero, {2, 4, 6, 0}}, Interpolation::Linear), 1, {1, 2, 3, 0}},
        // Flat tangents: the smoothstep h01 = 3s² - 2s³, 0.15625 at s = 0.25.
        {"cubic, flat tangents",
         channel({0, 1}, {zero, zero, zero, zero, {4, 8, 0, 0}, zero}, Interpolation::CubicSpline), 0.25f,
         {0.625f, 1.25f, 0, 0}},
        // Tangents are per second: with keys 2 s apart, h10 (0.125 at s = 0.5) times 2 times 1.
        {"cubic, tangent scaled by the key interval",
         channel({0, 2}, {zero, zero, one, zero, zero, zero}, Interpolation::CubicSpline), 1, {0.25f, 0, 0, 0}},
        {"cubic at the last key", channel({0, 2}, {one, zero, one, one, {5, 0, 0, 0}, one}, Interpolation::CubicSpline), 2,
         {5, 0, 0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(sample_channel(c.channel, c.t), c.want) << c.what;
}

TEST(ClipSampling, RotationBlend) {
    const float h = std::sqrt(0.5f);
    const Vec4 identity{0, 0, 0, 1}, quarter_z{0, 0, h, h};
    expect_near(blend_rotations(identity, quarter_z, 0.5f), {0, 0, 0.38268343f, 0.92387953f}, 1e-6f, "45 degrees");
    // q and -q are one rotation: every blend of the two is q.
    const Vec4 q{0.2f, -0.4f, 0.4f, 0.8f}, minus_q{-0.2f, 0.4f, -0.4f, -0.8f};
    for (const float s : {0.0f, 0.3f, 1.0f}) {
        expect_near(blend_rotations(q, minus_q, s), q, 1e-6f, "q to -q at " + std::to_string(s));
    }
    // The keys are normalised first.
    expect_near(blend_rotations({0, 0, 0, 2}, {0, 0, 3, 3}, 0.5f), {0, 0, 0.38268343f, 0.92387953f}, 1e-6f, "unnormalised keys");
    // Nearly equal keys blend linearly instead of dividing by a vanishing sine.
    const Vec4 near = blend_rotations(identity, {0, 0, 1e-4f, 1}, 0.5f);
    EXPECT_TRUE(std::isfinite(near[2]) && std::isfinite(near[3]));

    // The polynomials stay within their bounds, and slerp by them agrees with exact functions.
    for (int k = 0; k <= 1000; ++k) {
        const float x = static_cast<float>(k) / 1000.0f;
        EXPECT_NEAR(fast_acos(x), std::acos(static_cast<double>(x)), 2.5e-7) << x;
        const float angle = x * std::numbers::pi_v<float> / 2.0f;
        EXPECT_NEAR(fast_sin(angle), std::sin(static_cast<double>(angle)), 1.6e-7) << angle;
    }
    std::mt19937 random(7);
    std::normal_distribution<float> normal;
    for (int k = 0; k < 200; ++k) {
        Vec4 a, b;
        for (int i = 0; i < 4; ++i) a[i] = normal(random), b[i] = normal(random);
        const float s = std::uniform_real_distribution<float>(0, 1)(random);
        // Exact slerp in f64.
        std::array<double, 4> qa, qb;
        double la = 0, lb = 0, d = 0;
        for (int i = 0; i < 4; ++i) la += double(a[i]) * a[i], lb += double(b[i]) * b[i];
        for (int i = 0; i < 4; ++i) qa[i] = a[i] / std::sqrt(la), qb[i] = b[i] / std::sqrt(lb), d += qa[i] * qb[i];
        if (d < 0) {
            for (double& c : qb) c = -c;
            d = -d;
        }
        const double theta = std::acos(std::min(d, 1.0));
        Vec4 want;
        double length = 0;
        std::array<double, 4> w;
        for (int i = 0; i < 4; ++i) {
            w[i] = (qa[i] * std::sin((1 - s) * theta) + qb[i] * std::sin(s * theta)) / std::sin(theta);
            length += w[i] * w[i];
        }
        for (int i = 0; i < 4; ++i) want[i] = static_cast<float>(w[i] / std::sqrt(length));
        Vec4 got = blend_rotations(a, b, s);
        float got_length = std::sqrt(got[0] * got[0] + got[1] * got[1] + got[2] * got[2] + got[3] * got[3]);
        for (float& c : got) c /= got_length;
        expect_near(got, want, 1e-6f, "random pair " + std::to_string(k));
    }
}

// A node with a triangle and the given extra members, in the scene, with one clip of the given
// channels ({path, node, times, values, interpolation}); values are VEC3 unless the path is
// rotation.
struct ClipFile {
    testing::GltfBuilder b;
    gltf_test::TempFolder dir;
    json channels = json::array();
    json samplers = json::array();

    void add_channel(const char* path, int node, const std::vector<float>& times, const std::vector<Vec4>& values,
                     const char* interpolation = "LINEAR") {
        const int input = testing::scalar_accessor(b, times);
        int output;
        if (std::string(path) == "rotation") {
            output = testing::vec4_accessor(b, {values.begin(), values.end()});
        } else {
            std::vector<std::array<float, 3>> v3;
            for (const Vec4& v : values) v3.push_back({v[0], v[1], v[2]});
            output = testing::vec3_accessor(b, v3);
        }
        samplers.push_back(testing::sampler_json(input, output, interpolation));
        channels.push_back(testing::channel_json(static_cast<int>(samplers.size()) - 1, node, path));
    }

    Result<StudioScene> load() {
        b.push("animations", {{"samplers", samplers}, {"channels", channels}});
        return StudioScene::load(dir.write("clip.glb", b.glb()));
    }

    int triangle() {
        return b.mesh(json::array({{{"attributes", {{"POSITION", b.positions({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})}}}}}));
    }
};

TEST(Evaluate, InputChecksComeFirstAndChangeNothing) {
    gltf_test::TempFolder dir;
    auto scene = StudioScene::load(dir.write("cube.glb", testing::animated_cube_glb()));
    ASSERT_TRUE(scene) << scene.error().message;
    ASSERT_TRUE(scene->evaluate(0, 1.0f));
    const StudioScene before = *scene;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::size_t clip;
        float time;
        const char* message;
    } cases[] = {
        {4, 0.0f, "Animation index is out of range."},
        {4, nan, "Animation index is out of range."},
        {0, nan, "Animation time must be finite."},
        {3, inf, "Animation time must be finite."},
        {0, -inf, "Animation time must be finite."},
    };
    for (const auto& c : cases) {
        const auto result = scene->evaluate(c.clip, c.time);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, c.message) << c.clip << " " << c.time;
        EXPECT_EQ(scene->world, before.world);
        EXPECT_EQ(scene->model.meshes[0].positions, before.model.meshes[0].positions);
    }
}

TEST(Evaluate, TimesAreClampedAndEveryCallStartsFromRest) {
    gltf_test::TempFolder dir;
    auto scene = StudioScene::load(dir.write("cube.glb", testing::animated_cube_glb()));
    ASSERT_TRUE(scene) << scene.error().message;
    const auto pose_at = [&](std::size_t clip, float t) {
        EXPECT_TRUE(scene->evaluate(clip, t));
        return std::pair(scene->world, scene->model.meshes[0].positions);
    };
    EXPECT_EQ(pose_at(0, -1.0f), pose_at(0, 0.0f));
    EXPECT_EQ(pose_at(0, 50.0f), pose_at(0, 2.0f));
    // "Slide" at 0.5 s moves the cube by 0.5 in x.
    EXPECT_EQ(pose_at(0, 0.5f).first[0][3], (Vec4{0.5f, 0, 0, 1}));
    // A different clip in between leaves no trace.
    const auto fresh = pose_at(2, 0.7f);
    pose_at(1, 1.2f);
    EXPECT_EQ(pose_at(2, 0.7f), fresh);
    // "Turn" steps: an eighth turn about y from 0.5 s.
    const Mat4 turned = pose_at(1, 0.6f).first[0];
    EXPECT_NEAR(turned[0][2], -std::sqrt(0.5f), 1e-6f);
    EXPECT_EQ(pose_at(1, 0.499f).first[0], IDENTITY_MATRIX);
}

TEST(Evaluate, ChannelsCombineAndTheLaterWins) {
    ClipFile f;
    const int mesh = f.triangle();
    f.b.node({{"mesh", mesh}, {"children", {1}}});
    // Node 1 given by a matrix with scale 2, turned a quarter about x; node 2 untouched, with a
    // matrix of its own.
    f.b.node({{"matrix", {2, 0, 0, 0, 0, 0, 2, 0, 0, -2, 0, 0, 1, 2, 3, 1}}, {"mesh", mesh}});
    f.b.node({{"matrix", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.1, 0.2, 0.3, 1}}, {"mesh", mesh}});
    f.b.doc["scenes"] = {{{"nodes", {0, 2}}}};
    f.add_channel("translation", 0, {0}, {{1, 1, 1, 0}});
    f.add_channel("translation", 0, {0}, {{5, 6, 7, 0}});
    f.add_channel("scale", 0, {0}, {{3, 3, 3, 0}});
    const float h = std::sqrt(0.5f);
    f.add_channel("rotation", 1, {0}, {{0, 0, 2 * h, 2 * h}});
    auto scene = f.load();
    ASSERT_TRUE(scene) << scene.error().message;
    ASSERT_TRUE(scene->evaluate(0, 0.0f));
    // Later translation wins; the scale channel keeps it.
    EXPECT_EQ(scene->world[0], (Mat4{{{3, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 3, 0}, {5, 6, 7, 1}}}));
    // A rotation-only clip on a matrix node keeps the decomposed scale 2 and translation; the
    // written rotation is normalised.
    const float n = 2 * h / std::sqrt((2 * h) * (2 * h) + (2 * h) * (2 * h));
    const Mat4 local = testing::sampled_trs_by_hand({1, 2, 3}, {0, 0, n, n}, scene->nodes[1].rest_scale);
    // Under the parent's scale 3 and its move by (5, 6, 7).
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r) EXPECT_EQ(scene->world[1][c][r], 3.0f * local[c][r]) << c << " " << r;
    }
    EXPECT_EQ(scene->world[1][3], (Vec4{3 + 5, 6 + 6, 9 + 7, 1}));
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(std::hypot(local[c][0], local[c][1], local[c][2]), 2.0f, 1e-6f);
    }
    // An untouched node keeps its file matrix bit for bit.
    EXPECT_EQ(scene->world[2], scene->nodes[2].rest_matrix);
}

// A node that a clip animates is rebuilt in the sampling order; one that it leaves alone keeps its
// rest matrix, composed in the file's order. The split rotation shows which order was used.
TEST(Evaluate, AnimatedAndRestMatricesKeepTheirOwnOrder) {
    ClipFile f;
    const int mesh = f.triangle();
    const Quat q = testing::SPLIT_ROTATION;
    f.b.node({{"rotation", {q[0], q[1], q[2], q[3]}}, {"translation", {1, 2, 3}}, {"scale", {2, 3, 4}}, {"mesh", mesh}});
    f.b.node({{"rotation", {q[0], q[1], q[2], q[3]}}, {"translation", {1, 2, 3}}, {"scale", {2, 3, 4}}, {"mesh", mesh}});
    f.b.doc["scenes"] = {{{"nodes", {0, 1}}}};
    f.add_channel("translation", 0, {0, 1}, {{5, 6, 7, 0}, {5, 6, 7, 0}});
    auto scene = f.load();
    ASSERT_TRUE(scene) << scene.error().message;
    ASSERT_EQ(scene->nodes[0].rest_rotation, q);
    const Mat4 at_rest = testing::file_trs_by_hand({1, 2, 3}, q, {2, 3, 4});
    EXPECT_TRUE(testing::same_matrix(scene->nodes[0].rest_matrix, at_rest));
    EXPECT_TRUE(testing::same_matrix(scene->world[0], at_rest));
    ASSERT_TRUE(scene->evaluate(0, 0.5f));
    EXPECT_TRUE(testing::same_matrix(scene->world[0], testing::sampled_trs_by_hand({5, 6, 7}, q, {2, 3, 4})));
    EXPECT_TRUE(testing::same_matrix(scene->world[1], at_rest));
}

// Bit for bit the sampling formula, for unit and unnormalised rest rotations and any scale.
TEST(Evaluate, SampledMatrixFollowsItsFormulaToTheBit) {
    for (const auto& [t, q, s] : testing::trs_cases(23)) {
        EXPECT_TRUE(testing::same_matrix(sampled_local_matrix({q, s, t}), testing::sampled_trs_by_hand(t, q, s)))
            << q[0] << " " << q[1] << " " << q[2] << " " << q[3];
    }
}

TEST(Evaluate, SkinnedBarBends) {
    gltf_test::TempFolder dir;
    auto scene = StudioScene::load(dir.write("bar.glb", testing::skinned_bar_glb()));
    ASSERT_TRUE(scene) << scene.error().message;
    ASSERT_TRUE(scene->evaluate(0, 1.0f));
    // With the tip bone turned 90° about z at (0, 1, 0): ring 2 (x, 2, z) goes to (-1, 1 + x, z),
    // ring 1 (x, 1, z) halfway to (0.5x, 1 + 0.5x, z), ring 0 stays.
    const auto& rest = scene->bindings[0].rest_positions;
    const auto& posed = scene->model.meshes[0].positions;
    for (std::size_t k = 0; k < rest.size(); ++k) {
        const float x = rest[k][0], z = rest[k][2];
        const Vec3 want = k < 4 ? rest[k] : k < 8 ? Vec3{0.5f * x, 1 + 0.5f * x, z} : Vec3{-1, 1 + x, z};
        for (std::size_t a = 0; a < 3; ++a) {
            EXPECT_NEAR(posed[k][a] * scene->rest_radius + scene->rest_center[a], want[a], 1e-6) << k << " " << a;
        }
    }
    // Back at rest at the end of the clip.
    const auto rest_positions = [&] {
        EXPECT_TRUE(scene->rest_pose());
        return scene->model.meshes[0].positions;
    }();
    ASSERT_TRUE(scene->evaluate(0, 2.0f));
    EXPECT_EQ(scene->model.meshes[0].positions, rest_positions);
}

}  // namespace
}  // namespace kalvix
