// The studio's per-frame work: evaluate (sample a clip) + pose (world and joint matrices, skinning
// and normalisation) of a skinned mesh of 100,000 vertices with 64 joints, and a clip of 64
// rotation channels, with the 4-wide vertex loop and with the plain loop it must match bit for bit.
// The counter heap_bytes is the most heap one call holds at once: it does not grow with the
// vertices.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "heap_counter.hpp"
#include "scene/studio_scene.hpp"
#include "scene/studio_scene_internal.hpp"

namespace {

using namespace kalvix;

constexpr std::size_t VERTICES = 100000;
constexpr std::size_t JOINTS = 64;
constexpr std::size_t KEYS = 30;

// Joints 0..63 in a binary tree, each 0.1 above its parent; node 64 holds the mesh.
StudioScene skinned_scene() {
    std::mt19937 random(1);
    std::uniform_real_distribution<float> unit(-1, 1);
    StudioScene scene;
    scene.nodes.resize(JOINTS + 1);
    std::vector<Mat4> rest_world(JOINTS);
    Skin skin;
    for (std::size_t n = 0; n < JOINTS; ++n) {
        SceneNode& node = scene.nodes[n];
        if (n > 0) node.parent = (n - 1) / 2;
        node.rest_translation = {0.02f * unit(random), 0.1f, 0.02f * unit(random)};
        node.rest_matrix = compose_trs(node.rest_translation, node.rest_rotation, node.rest_scale);
        rest_world[n] = n > 0 ? multiply(rest_world[(n - 1) / 2], node.rest_matrix) : node.rest_matrix;
        skin.joints.push_back(n);
        const Vec4& t = rest_world[n][3];
        skin.inverse_binds.push_back(compose_trs({-t[0], -t[1], -t[2]}, {0, 0, 0, 1}, {1, 1, 1}));
    }
    scene.skins.push_back(skin);
    // Parents before children: the tree's own numbering, then the mesh node.
    for (std::size_t n = 0; n <= JOINTS; ++n) scene.order.push_back(n);
    scene.world.assign(scene.nodes.size(), IDENTITY_MATRIX);

    Mesh mesh;
    SkinBinding binding{0, {}, {}, JOINTS};
    for (std::size_t k = 0; k < VERTICES; ++k) {
        mesh.positions.push_back({unit(random), 0.6f + 0.6f * unit(random), unit(random)});
        VertexInfluence influence;
        float sum = 0;
        for (int slot = 0; slot < 4; ++slot) {
            influence.joints[slot] = static_cast<std::uint16_t>(random() % JOINTS);
            influence.weights[slot] = 0.1f + std::abs(unit(random));
            sum += influence.weights[slot];
        }
        for (float& w : influence.weights) w /= sum;
        binding.influences.push_back(influence);
    }
    for (std::uint32_t k = 0; k + 2 < VERTICES; k += 3) mesh.triangles.push_back({k, k + 1, k + 2});
    binding.rest_positions = mesh.positions;
    scene.model.meshes.push_back(std::move(mesh));
    scene.bindings.push_back(std::move(binding));

    AnimationClip clip;
    clip.name = "Wave";
    for (std::size_t n = 0; n < JOINTS; ++n) {
        AnimationChannel channel;
        channel.node = n;
        channel.path = ChannelPath::Rotation;
        channel.interpolation = Interpolation::Linear;
        for (std::size_t k = 0; k < KEYS; ++k) {
            channel.times.push_back(static_cast<float>(k) / 10.0f);
            const float angle = 0.3f * unit(random);
            channel.values.push_back({std::sin(angle) * 0.6f, 0.0f, std::sin(angle) * 0.8f, std::cos(angle)});
        }
        clip.duration = channel.times.back();
        clip.channels.push_back(std::move(channel));
    }
    scene.clips.push_back(std::move(clip));
    scene.rest_center = {0, 1, 0};
    scene.rest_radius = 2.5;
    return scene;
}

void run(benchmark::State& state, PoseKernel kernel) {
    StudioScene scene = skinned_scene();
    float t = 0;
    std::size_t heap = 0;
    for (auto _ : state) {
        const std::size_t before = bench_heap::live_bytes;
        bench_heap::peak_bytes = before;
        if (!evaluate_with(scene, 0, t, kernel)) state.SkipWithError("pose failed");
        heap = std::max(heap, bench_heap::peak_bytes - before);
        benchmark::DoNotOptimize(scene.model.meshes[0].positions.data());
        t += 0.033f;
        if (t > scene.clips[0].duration) t = 0;
    }
    state.counters["heap_bytes"] = static_cast<double>(heap);
    state.counters["vertices_per_s"] = benchmark::Counter(static_cast<double>(VERTICES), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_EvaluateAndPose_Vector(benchmark::State& state) { run(state, PoseKernel::Vector); }
void BM_EvaluateAndPose_Scalar(benchmark::State& state) { run(state, PoseKernel::Scalar); }

BENCHMARK(BM_EvaluateAndPose_Vector)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EvaluateAndPose_Scalar)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
