#pragma once
// Small scenes built as records, for the studio tests that need a scene but not a file.
#include <string>
#include <vector>

#include "scene/studio_scene.hpp"

namespace kalvix::studio::testing {

inline Mesh unit_cube() {
    Mesh mesh;
    for (float x : {-0.5f, 0.5f}) {
        for (float y : {-0.5f, 0.5f}) {
            for (float z : {-0.5f, 0.5f}) mesh.positions.push_back({x, y, z});
        }
    }
    // Corner index = 4x + 2y + z.
    mesh.triangles = {{0, 1, 3}, {0, 3, 2}, {4, 6, 7}, {4, 7, 5}, {0, 4, 5}, {0, 5, 1},
                      {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}};
    return mesh;
}

// A channel with linear keys.
inline AnimationChannel channel(std::size_t node, ChannelPath path, std::vector<float> times, std::vector<Vec4> values) {
    return AnimationChannel{std::move(times), std::move(values), node, Interpolation::Linear, path};
}

// A cube held by node 1, the child of node 0, with clips given by the caller. Without clips it is
// the scene of a glTF file without animations.
inline StudioScene cube_scene(std::vector<AnimationClip> clips = {}) {
    StudioScene scene;
    scene.model.meshes.push_back(unit_cube());
    scene.model.yaw_offset = GLTF_YAW_OFFSET;
    scene.nodes.resize(2);
    scene.nodes[1].parent = 0;
    scene.order = {0, 1};
    scene.bindings.push_back(SkinBinding{std::nullopt, scene.model.meshes[0].positions, {}, 1});
    scene.world = {IDENTITY_MATRIX, IDENTITY_MATRIX};
    scene.rest_radius = 0.8660254037844386;
    scene.clips = std::move(clips);
    return scene;
}

// Slides node 0 along x over `duration` seconds.
inline AnimationClip slide_clip(std::string name, float duration) {
    return AnimationClip{std::move(name),
                         {channel(0, ChannelPath::Translation, {0.0f, duration}, {{0, 0, 0, 0}, {1, 0, 0, 0}})},
                         duration};
}

// Scales both nodes towards 1e30 over one second, so that their product leaves f32 at once.
inline AnimationClip blow_up_clip() {
    const std::vector<Vec4> huge{{1, 1, 1, 0}, {1e30f, 1e30f, 1e30f, 0}};
    return AnimationClip{"Blow up",
                         {channel(0, ChannelPath::Scale, {0.0f, 1.0f}, huge),
                          channel(1, ChannelPath::Scale, {0.0f, 1.0f}, huge)},
                         1.0f};
}

// The scene of an STL file: one mesh, nothing else.
inline StudioScene static_scene() {
    StudioScene scene;
    scene.model.meshes.push_back(unit_cube());
    return scene;
}

}  // namespace kalvix::studio::testing
