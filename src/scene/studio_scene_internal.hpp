#pragma once
// The steps of loading, sampling and posing that tests, the fuzz target and the benchmark reach
// on their own.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/gltf/gltf_document.hpp"
#include "formats/gltf/gltf_scene.hpp"
#include "formats/gltf/texture.hpp"
#include "scene/studio_scene.hpp"

namespace kalvix {

// ---------------------------------------------------------------- loading

// One node per glTF node, no parents yet; rest parts taken as stored or decomposed from the matrix.
std::vector<SceneNode> node_records(const gltf::Document& document);

// Rest translation, rotation and scale of a matrix: scale z negative when the determinant of the
// upper 3 x 3 block is; the identity rotation when a column has zero length.
NodeTrs decompose_matrix(const Mat4& m);

// Nodes without a parent, ascending.
std::vector<std::size_t> root_nodes(std::span<const SceneNode> nodes);

bool has_unordered_times(std::span<const float> times);
bool has_zero_quaternion(std::span<const Vec4> values, Interpolation interpolation);
bool has_bad_joint(const std::array<std::uint16_t, 4>& joints, std::span<const Skin> skins, std::size_t skin);
std::string default_clip_name(std::size_t animation);

// What the scene loader builds from an imported glTF file, with its own texture cache; the
// budget bounds the lists that one load builds (the out-of-memory message past it).
Result<StudioScene> scene_from_gltf(GltfImport gltf, TextureCache& cache,
                                    std::uint64_t output_budget = MESH_OUTPUT_BUDGET);

// ---------------------------------------------------------------- sampling

// The value of a channel at t (already clamped to the clip), before a rotation is normalised.
Vec4 sample_channel(const AnimationChannel& channel, float t);

// Linear blend of two rotation keys at s, by the polynomial acos and sin.
Vec4 blend_rotations(const Vec4& q0, const Vec4& q1, float s);

// The local matrix of an animated node, T·R·S from its working transform. Its diagonal is summed
// as 1 - (2z² + 2y²), not in the order of a file's own node matrices (compose_trs), so an animated
// node may differ in the last bit from the same parts at rest.
Mat4 sampled_local_matrix(const NodeTrs& trs);

// The polynomial approximations used by blend_rotations.
float fast_acos(float x);
float fast_sin(float x);

// ---------------------------------------------------------------- posing

// How the vertices are moved: 4-wide vector arithmetic or the plain loop; both give the same bits.
enum class PoseKernel : std::uint8_t { Vector, Scalar };

Result<void> pose_with(StudioScene& scene, std::span<const Mat4> locals, PoseKernel kernel);

// StudioScene::evaluate, posing with the given kernel.
Result<void> evaluate_with(StudioScene& scene, std::size_t clip, float time, PoseKernel kernel);

}  // namespace kalvix
