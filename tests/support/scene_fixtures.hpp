#pragma once
// Animated GLB files for the studio's scene tests, built in memory. The same bytes are kept under
// tests/fixtures (written by make_scene_fixtures) for the studio's end-to-end tests.
//
// skinned_bar.glb: a square bar 0.5 thick along +y from 0 to 2, in three rings of four corners at
// y = 0, 1 and 2, skinned to two bones: "Root bone" (node 1) at the origin and its child "Tip
// bone" (node 2) at (0, 1, 0). Ring 0 follows the root bone, ring 2 the tip bone, ring 1 both by
// half. Clip "Bend" turns the tip bone about z: 0° at 0 s, 90° at 1 s, 0° at 2 s (linear).
//
// animated_cube.glb: a cube of side 1 centred on the origin (node 0) with four clips: "Slide"
// (translation, linear: x 0 → 1 → 0 over 2 s), "Turn" (rotation, step: 0°, 45°, 90° and 135°
// about y at 0, 0.5, 1 and 1.5 s), "Pulse" (scale, cubic spline: 1 → 1.5 → 1 over 2 s, flat
// tangents) and an unnamed fourth, "Animation 4" (rotation, linear: 0° → 45° → 90° about x over
// 2 s). Eighth turns, so that every key changes what a picture of the cube shows.
#include <array>
#include <cstdint>
#include <vector>

#include "support/gltf_builder.hpp"

namespace kalvix::testing {

using json = nlohmann::json;

// Accessors of the kinds animation data uses, each over a new buffer view.
inline int scalar_accessor(GltfBuilder& b, const std::vector<float>& values) {
    return b.push("accessors",
                  {{"bufferView", b.view_of(values)}, {"componentType", 5126}, {"count", values.size()}, {"type", "SCALAR"},
                   {"min", json::array({values.empty() ? 0.0f : values.front()})},
                   {"max", json::array({values.empty() ? 0.0f : values.back()})}});
}

inline int vec3_accessor(GltfBuilder& b, const std::vector<std::array<float, 3>>& values) {
    return b.push("accessors",
                  {{"bufferView", b.view_of(values)}, {"componentType", 5126}, {"count", values.size()}, {"type", "VEC3"}});
}

inline int vec4_accessor(GltfBuilder& b, const std::vector<std::array<float, 4>>& values) {
    return b.push("accessors",
                  {{"bufferView", b.view_of(values)}, {"componentType", 5126}, {"count", values.size()}, {"type", "VEC4"}});
}

inline int joints_u8_accessor(GltfBuilder& b, const std::vector<std::array<std::uint8_t, 4>>& values) {
    return b.push("accessors",
                  {{"bufferView", b.view_of(values)}, {"componentType", 5121}, {"count", values.size()}, {"type", "VEC4"}});
}

inline int joints_u16_accessor(GltfBuilder& b, const std::vector<std::array<std::uint16_t, 4>>& values) {
    return b.push("accessors",
                  {{"bufferView", b.view_of(values)}, {"componentType", 5123}, {"count", values.size()}, {"type", "VEC4"}});
}

inline int mat4_accessor(GltfBuilder& b, const std::vector<std::array<float, 16>>& values) {
    return b.push("accessors",
                  {{"bufferView", b.view_of(values)}, {"componentType", 5126}, {"count", values.size()}, {"type", "MAT4"}});
}

// One sampler and one channel driving `path` of `node`.
inline json sampler_json(int input, int output, const char* interpolation) {
    return {{"input", input}, {"output", output}, {"interpolation", interpolation}};
}

inline json channel_json(int sampler, int node, const char* path) {
    return {{"sampler", sampler}, {"target", {{"node", node}, {"path", path}}}};
}

// Side and cap triangles of a square prism from `rings` rings of four corners (counter-clockwise
// seen from +y), outward facing.
inline std::vector<std::uint32_t> prism_indices(std::uint32_t rings) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t r = 0; r + 1 < rings; ++r) {
        for (std::uint32_t k = 0; k < 4; ++k) {
            const std::uint32_t a = r * 4 + k, b = r * 4 + (k + 1) % 4, c = a + 4, d = b + 4;
            out.insert(out.end(), {a, b, d, a, d, c});
        }
    }
    const std::uint32_t top = (rings - 1) * 4;
    out.insert(out.end(), {0, 2, 1, 0, 3, 2, top, top + 1, top + 2, top, top + 2, top + 3});
    return out;
}

inline ByteList skinned_bar_glb() {
    GltfBuilder b;
    std::vector<std::array<float, 3>> points;
    std::vector<std::array<std::uint8_t, 4>> joints;
    std::vector<std::array<float, 4>> weights;
    const std::array<std::array<float, 2>, 4> corners{{{-0.25f, -0.25f}, {-0.25f, 0.25f}, {0.25f, 0.25f}, {0.25f, -0.25f}}};
    for (int ring = 0; ring < 3; ++ring) {
        for (const auto& c : corners) {
            points.push_back({c[0], static_cast<float>(ring), c[1]});
            if (ring == 0) {
                joints.push_back({0, 0, 0, 0});
                weights.push_back({1, 0, 0, 0});
            } else if (ring == 1) {
                joints.push_back({0, 1, 0, 0});
                weights.push_back({0.5f, 0.5f, 0, 0});
            } else {
                joints.push_back({1, 0, 0, 0});
                weights.push_back({1, 0, 0, 0});
            }
        }
    }
    const int position = b.positions(points);
    const int index = b.indices16([] {
        std::vector<std::uint16_t> out;
        for (std::uint32_t i : prism_indices(3)) out.push_back(static_cast<std::uint16_t>(i));
        return out;
    }());
    const int joint = joints_u8_accessor(b, joints);
    const int weight = vec4_accessor(b, weights);
    b.mesh(json::array({{{"attributes", {{"POSITION", position}, {"JOINTS_0", joint}, {"WEIGHTS_0", weight}}},
                         {"indices", index},
                         {"material", 0}}}));
    b.push("materials", {{"pbrMetallicRoughness", {{"baseColorFactor", {0.8, 0.45, 0.1, 1.0}}}}});
    b.node({{"name", "Bar"}, {"mesh", 0}, {"skin", 0}});
    b.node({{"name", "Root bone"}, {"children", {2}}});
    b.node({{"name", "Tip bone"}, {"translation", {0.0, 1.0, 0.0}}});
    const int binds = mat4_accessor(b, {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
                                        {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1}});
    b.push("skins", {{"joints", {1, 2}}, {"inverseBindMatrices", binds}});
    const float h = 0.70710677f;
    const int times = scalar_accessor(b, {0.0f, 1.0f, 2.0f});
    const int turns = vec4_accessor(b, {{0, 0, 0, 1}, {0, 0, h, h}, {0, 0, 0, 1}});
    b.push("animations", {{"name", "Bend"},
                          {"samplers", {sampler_json(times, turns, "LINEAR")}},
                          {"channels", {channel_json(0, 2, "rotation")}}});
    b.doc["scenes"] = {{{"nodes", {0, 1}}}};
    b.doc["scene"] = 0;
    return b.glb();
}

inline ByteList animated_cube_glb() {
    GltfBuilder b;
    std::vector<std::array<float, 3>> points;
    for (float y : {-0.5f, 0.5f}) {
        for (const auto& c : std::array<std::array<float, 2>, 4>{{{-0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, -0.5f}}}) {
            points.push_back({c[0], y, c[1]});
        }
    }
    const int position = b.positions(points);
    const int index = b.indices(prism_indices(2));
    b.mesh(json::array({{{"attributes", {{"POSITION", position}}}, {"indices", index}, {"material", 0}}}));
    b.push("materials", {{"pbrMetallicRoughness", {{"baseColorFactor", {0.2, 0.6, 0.3, 1.0}}}}});
    b.node({{"name", "Cube"}, {"mesh", 0}});

    const float h = 0.70710677f;
    const int slide_times = scalar_accessor(b, {0.0f, 1.0f, 2.0f});
    const int slide = vec3_accessor(b, {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}});
    b.push("animations", {{"name", "Slide"},
                          {"samplers", {sampler_json(slide_times, slide, "LINEAR")}},
                          {"channels", {channel_json(0, 0, "translation")}}});
    // Half-angle sines and cosines of 45°, 90° and 135°.
    const float s1 = 0.38268343f, c1 = 0.92387953f, s3 = 0.92387953f, c3 = 0.38268343f;
    const int turn_times = scalar_accessor(b, {0.0f, 0.5f, 1.0f, 1.5f});
    const int turn = vec4_accessor(b, {{0, 0, 0, 1}, {0, s1, 0, c1}, {0, h, 0, h}, {0, s3, 0, c3}});
    b.push("animations", {{"name", "Turn"},
                          {"samplers", {sampler_json(turn_times, turn, "STEP")}},
                          {"channels", {channel_json(0, 0, "rotation")}}});
    const int pulse_times = scalar_accessor(b, {0.0f, 1.0f, 2.0f});
    const int pulse = vec3_accessor(b, {{0, 0, 0}, {1, 1, 1}, {0, 0, 0},
                                        {0, 0, 0}, {1.5f, 1.5f, 1.5f}, {0, 0, 0},
                                        {0, 0, 0}, {1, 1, 1}, {0, 0, 0}});
    b.push("animations", {{"name", "Pulse"},
                          {"samplers", {sampler_json(pulse_times, pulse, "CUBICSPLINE")}},
                          {"channels", {channel_json(0, 0, "scale")}}});
    const int spin_times = scalar_accessor(b, {0.0f, 1.0f, 2.0f});
    const int spin = vec4_accessor(b, {{0, 0, 0, 1}, {s1, 0, 0, c1}, {h, 0, 0, h}});
    b.push("animations", {{"samplers", {sampler_json(spin_times, spin, "LINEAR")}},
                          {"channels", {channel_json(0, 0, "rotation")}}});
    b.doc["scenes"] = {{{"nodes", {0}}}};
    b.doc["scene"] = 0;
    return b.glb();
}

}  // namespace kalvix::testing
