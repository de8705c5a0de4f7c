#pragma once
// The studio's scene: the drawable model plus the glTF node tree, skins and animation clips, and
// the posing that writes one moment of a clip into the model's positions.
//
// Matrices are column-major Mat4 (the fourth column holds the translation); a point goes through
// ((c0·x + c1·y) + c2·z) + c3 without division by w. Quaternions are x, y, z, w.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/transform.hpp"
#include "model/model.hpp"

namespace kalvix {

// The glTF sampler kinds.
enum class Interpolation : std::uint8_t { Linear = 1, Step = 2, CubicSpline = 3 };

// The glTF target paths. Weights channels are dropped while loading, so no stored channel has it.
enum class ChannelPath : std::uint8_t { Translation = 1, Rotation = 2, Scale = 3, Weights = 4 };

struct SceneNode {
    std::optional<std::size_t> parent;  // empty for a root
    Mat4 rest_matrix = IDENTITY_MATRIX;  // as the file gives it: its matrix, else T·R·S
    Quat rest_rotation{0.0f, 0.0f, 0.0f, 1.0f};
    Vec3 rest_translation{0.0f, 0.0f, 0.0f};
    Vec3 rest_scale{1.0f, 1.0f, 1.0f};
};

// The working transform of one node while a clip is sampled.
struct NodeTrs {
    Quat rotation{0.0f, 0.0f, 0.0f, 1.0f};
    Vec3 scale{1.0f, 1.0f, 1.0f};
    Vec3 translation{0.0f, 0.0f, 0.0f};
};

struct AnimationChannel {
    std::vector<float> times;  // seconds, finite, not negative, strictly increasing
    // One element per key, or three (in-tangent, value, out-tangent) for CubicSpline. Translation
    // and scale elements are (x, y, z, 0); rotation elements are quaternions.
    std::vector<Vec4> values;
    std::size_t node = 0;
    Interpolation interpolation = Interpolation::Linear;
    ChannelPath path = ChannelPath::Translation;
};

struct AnimationClip {
    std::string name;
    std::vector<AnimationChannel> channels;  // at least one
    float duration = 0.0f;                   // the largest last key time, at least 0
};

struct Skin {
    std::vector<std::size_t> joints;   // node indices
    std::vector<Mat4> inverse_binds;   // one per joint
};

struct VertexInfluence {
    std::array<std::uint16_t, 4> joints{};  // slots into the skin's joints, not node indices
    std::array<float, 4> weights{};         // normalised to sum 1
};

// What places one mesh of the model.
struct SkinBinding {
    std::optional<std::size_t> skin;    // the skin of the mesh's node, if it has one
    std::vector<Vec3> rest_positions;   // as read, in the local space of the mesh's node
    std::vector<VertexInfluence> influences;  // one per position when skinned, else empty
    std::size_t node = 0;               // the node that holds the mesh
};

struct StudioScene {
    // For glTF the positions hold the current pose, normalised by rest_center and rest_radius;
    // for other formats exactly what load_model returned.
    Model model;
    std::vector<AnimationClip> clips;
    std::vector<SceneNode> nodes;
    std::vector<std::size_t> order;      // every node once, parents before children
    std::vector<SkinBinding> bindings;   // one per mesh of model
    std::vector<Skin> skins;
    std::vector<Mat4> world;             // world matrices of the last pose, one per node
    std::array<double, 3> rest_center{0.0, 0.0, 0.0};
    double rest_radius = 1.0;

    // A glTF or GLB file (chosen by extension) with its nodes, skins and clips, posed at rest; any
    // other file as the static model load_model gives. Nothing partly built is returned.
    static Result<StudioScene> load(const std::filesystem::path& path);

    // Poses the scene at `time` seconds (clamped to the clip) of clip number `clip`. Every call
    // starts again from the rest state. On failure the scene may be partly posed.
    Result<void> evaluate(std::size_t clip, float time);

    // World matrices from one local matrix per node, then every vertex posed and normalised into
    // the model. On failure the pose may be partly written.
    Result<void> pose(std::span<const Mat4> locals);

    // pose with every node's rest matrix.
    Result<void> rest_pose();
};

// For skin s, entry i = world[s.joints[i]] · s.inverse_binds[i].
std::vector<std::vector<Mat4>> joint_matrices(std::span<const Skin> skins, std::span<const Mat4> world);

}  // namespace kalvix
