// StudioScene::load: the node tree, skins, skinned meshes and clips of a glTF file on top of the
// glTF reader and read_primitive, every part checked in a fixed order so that a broken file always
// gets the same message; other formats are wrapped as they come from load_model.
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

#include "formats/gltf/gltf_accessor.hpp"
#include "formats/gltf/gltf_json.hpp"
#include "load/load_model.hpp"
#include "model/normalize.hpp"
#include "scene/studio_scene_internal.hpp"

namespace kalvix {

namespace {

// The lists one load may still build, in bytes. Every list whose length comes from the file is
// charged before it is read: a small file can name one large accessor from any number of
// primitives, channels or skins, and each use is a list of its own.
class OutputBudget {
public:
    explicit OutputBudget(std::uint64_t bytes) : left_(bytes) {}

    // A refused charge leaves the remainder untouched, and a charge equal to what is left succeeds
    // and leaves zero: with 100 left, take(60) leaves 40, then take(50) is false and 40 stays.
    [[nodiscard]] bool take(std::uint64_t bytes) {
        if (bytes > left_) return false;
        left_ -= bytes;
        return true;
    }

private:
    std::uint64_t left_;
};

// Clamps at the largest value instead of wrapping. A wrapped total could come out small and let an
// oversized load pass the budget test; a clamped one stays over any budget.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// What every step of the glTF load reads from.
struct LoadInput {
    const GltfImport& gltf;
    const gltf::BufferData data;
    const std::uint64_t zeros;  // zero_fill_bound of the buffers
    OutputBudget budget;
    // False when the whole load was counted past the budget before it began: it is then bound to
    // run out, so what it reads is checked and dropped instead of kept until it does.
    bool keep = true;

    const gltf::Document& document() const { return gltf.document; }
    // An accessor whose readable count cannot be found counts as zero here, so every estimate
    // stays a plain number; rejecting that accessor is left to the step that reads it.
    std::uint64_t count_of(std::size_t accessor) const {
        return readable_count(gltf.document, accessor, zeros).value_or(0);
    }
    // A spent budget gives the same out_of_memory error as a failed allocation, so both end the
    // load the same way.
    [[nodiscard]] Result<void> charge(std::uint64_t bytes) {
        if (!budget.take(bytes)) return std::unexpected(gltf::out_of_memory());
        return {};
    }
};

// The bytes each part of the load keeps, from the declared counts alone.
std::uint64_t skin_bytes(const LoadInput& in, const gltf::Skin& skin) {
    // Without an accessor, read_skins fills one identity per joint, so the joint count is what
    // gets charged; with one, the accessor's count is charged. Twenty matrices cost 20 ×
    // sizeof(Mat4).
    const std::uint64_t binds = skin.inverse_bind_matrices ? in.count_of(*skin.inverse_bind_matrices) : skin.joints.size();
    return binds * sizeof(Mat4);
}

bool draws_triangles(const gltf::Primitive& primitive) {
    using Mode = gltf::PrimitiveMode;
    // Only these three modes have their positions charged for the rest copy and the influences
    // below.
    return primitive.mode == Mode::Triangles || primitive.mode == Mode::TriangleStrip ||
           primitive.mode == Mode::TriangleFan;
}

// The mesh's own lists, then the rest copy of its positions and the influences.
std::uint64_t primitive_bytes(const LoadInput& in, const gltf::Node& node, const gltf::Primitive& primitive) {
    // Each position of a triangle primitive costs one Vec3 for the rest copy in SkinBinding, plus
    // one VertexInfluence when its node is skinned. For example, 1000 positions on a skinned node
    // cost 1000 × (sizeof(Vec3) + sizeof(VertexInfluence)).
    std::uint64_t positions = 0;
    if (draws_triangles(primitive)) {
        if (const auto accessor = gltf::find_attribute(primitive, "POSITION")) positions = in.count_of(*accessor);
    }
    return saturating_add(primitive_output_bytes(in.document(), primitive, in.zeros),
                          positions * (sizeof(Vec3) + (node.skin ? sizeof(VertexInfluence) : 0)));
}

std::uint64_t channel_bytes(const LoadInput& in, const gltf::Animation& animation, const gltf::AnimationChannel& channel) {
    // Times are charged as floats and every output key as a whole Vec4, because read_channel pads
    // translation and scale keys to four lanes.
    const gltf::AnimationSampler& sampler = animation.samplers[channel.sampler];
    return in.count_of(sampler.input) * sizeof(float) + in.count_of(sampler.output) * sizeof(Vec4);
}

// Morph weights are not shown, and a channel without a node drives nothing.
bool drives_transform(const gltf::AnimationChannel& channel) {
    return channel.path != gltf::AnimationPath::Weights && channel.node.has_value();
}

// Calls visit(node index, primitive) for every primitive of the chosen scene in walk order. A node
// reached twice would be walked twice with copies of its meshes, so it is refused, as the viewer
// refuses it.
template <class Visit>
Result<void> for_each_scene_primitive(const gltf::Document& document, Visit&& visit) {
    // The scene index defaults to 0 when the document names none. Children are pushed in order and
    // popped last-first.
    if (document.scenes.empty()) return fail("The glTF file has no scene.");
    const gltf::Scene& chosen = document.scenes[document.scene.value_or(0)];
    std::vector<std::size_t> stack(chosen.nodes.begin(), chosen.nodes.end());
    std::vector<bool> visited(document.nodes.size(), false);
    while (!stack.empty()) {
        const std::size_t n = stack.back();
        stack.pop_back();
        // One visited flag catches both shapes. If node 0 has children [1, 2] and node 2 has child
        // [1], node 1 is reached a second time and the walk stops.
        if (visited[n]) return fail("The glTF scene has a cycle or a node with multiple parents.");
        visited[n] = true;
        const gltf::Node& node = document.nodes[n];
        stack.insert(stack.end(), node.children.begin(), node.children.end());
        if (!node.mesh) continue;
        for (const gltf::Primitive& primitive : document.meshes[*node.mesh].primitives) {
            // The first failing visit ends the walk, and its error is returned as it stands.
            if (auto visited_primitive = visit(n, primitive); !visited_primitive) return visited_primitive;
        }
    }
    return {};
}

// Everything the load would keep, counted in the order it is read.
std::uint64_t load_bytes(const LoadInput& in) {
    // Skins, then scene primitives, then transform channels: the order build_scene reads them in.
    const gltf::Document& document = in.document();
    std::uint64_t total = 0;
    for (const gltf::Skin& skin : document.skins) total = saturating_add(total, skin_bytes(in, skin));
    (void)for_each_scene_primitive(document, [&](std::size_t n, const gltf::Primitive& primitive) -> Result<void> {
        total = saturating_add(total, primitive_bytes(in, document.nodes[n], primitive));
        return {};
    });
    for (const gltf::Animation& animation : document.animations) {
        for (const gltf::AnimationChannel& channel : animation.channels) {
            if (drives_transform(channel)) total = saturating_add(total, channel_bytes(in, animation, channel));
        }
    }
    return total;
}

// glTF and GLB files by their extension, in any ASCII case; anything else goes to load_model.
bool takes_gltf_road(const std::filesystem::path& path) {
    // native() is char or wchar_t depending on the platform, hence decltype(c) below. Only A to Z
    // are folded, so ".GlTf" matches ".gltf" and nothing else is changed.
    const auto extension = path.filename().extension().native();
    for (const std::string_view wanted : {std::string_view(".glb"), std::string_view(".gltf")}) {
        if (extension.size() != wanted.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < wanted.size() && same; ++i) {
            auto c = extension[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<decltype(c)>(c - 'A' + 'a');
            same = c == static_cast<decltype(c)>(wanted[i]);
        }
        if (same) return true;
    }
    return false;
}

// The length of the first three lanes of a column, which is that axis's scale; the fourth lane is
// ignored.
float column_length(const Vec4& c) { return std::sqrt((c[0] * c[0] + c[1] * c[1]) + c[2] * c[2]); }

// Parents from the children lists, then the traversal order; a tree is required.
Result<void> link_nodes(const gltf::Document& document, StudioScene& scene) {
    // Covers every node of the document, not only those of the chosen scene. A second claim on a
    // child fails at once, so after this pass each node has at most one parent.
    for (std::size_t n = 0; n < document.nodes.size(); ++n) {
        for (const std::size_t child : document.nodes[n].children) {
            if (scene.nodes[child].parent) return fail("A glTF node has multiple parents.");
            scene.nodes[child].parent = n;
        }
    }
    // Once parents are unique, any cycle has no root leading into it. For example, 1→2→1 with
    // nothing above it is never reached from a root, so this walk always ends and leaves those
    // nodes out.
    std::vector<std::size_t> stack = root_nodes(scene.nodes);
    scene.order.reserve(scene.nodes.size());
    while (!stack.empty()) {
        const std::size_t n = stack.back();
        stack.pop_back();
        // Each node is pushed after its parent, so pose_with can always read a parent's world
        // matrix before it builds the child's.
        scene.order.push_back(n);
        const auto& children = document.nodes[n].children;
        stack.insert(stack.end(), children.begin(), children.end());
    }
    // Nodes left out by the walk are the ones on a cycle with no root.
    if (scene.order.size() < scene.nodes.size()) return fail("The glTF node hierarchy contains a cycle.");
    return {};
}

Result<void> read_skins(LoadInput& in, StudioScene& scene) {
    // Skins are appended in document order, so a node's skin index also indexes scene.skins.
    for (const gltf::Skin& skin : in.document().skins) {
        Skin out;
        out.joints = skin.joints;
        // Charged before the read, so a skin too large for the budget is refused without being
        // read.
        if (auto charged = in.charge(skin_bytes(in, skin)); !charged) return charged;
        if (!skin.inverse_bind_matrices) {
            out.inverse_binds.assign(skin.joints.size(), IDENTITY_MATRIX);
        } else {
            const auto matrices = gltf::read_matrices(in.document(), *skin.inverse_bind_matrices, in.data);
            if (!matrices) return fail("Unreadable skin inverse bind matrices.");
            out.inverse_binds.reserve(matrices->size());
            for (const gltf::Matrix& m : *matrices) out.inverse_binds.push_back(matrix_from_columns(m));
        }
        const bool finite = std::ranges::all_of(out.inverse_binds, [](const Mat4& m) {
            return std::ranges::all_of(m, [](const Vec4& c) { return std::ranges::all_of(c, [](float v) { return std::isfinite(v); }); });
        });
        // Both a count that differs from the joint list and any infinite or NaN entry give this
        // one message.
        if (out.inverse_binds.size() != out.joints.size() || !finite) return fail("Invalid skin inverse bind matrices.");
        if (!in.keep) out.inverse_binds = {};  // the joint count is still needed
        scene.skins.push_back(std::move(out));
    }
    return {};
}

// One influence per position from JOINTS_0 and WEIGHTS_0, the weights normalised to sum 1.
Result<std::vector<VertexInfluence>> read_influences(const LoadInput& in, const gltf::Primitive& primitive,
                                                     std::span<const Skin> skins, std::size_t skin,
                                                     std::size_t position_count) {
    // A missing attribute and an unreadable one give the same message.
    const auto joint_accessor = gltf::find_attribute(primitive, "JOINTS_0");
    const auto joints = joint_accessor ? gltf::read_joints(in.document(), *joint_accessor, in.data) : std::nullopt;
    if (!joints) return fail("Skinned primitive has no JOINTS_0.");
    const auto weight_accessor = gltf::find_attribute(primitive, "WEIGHTS_0");
    const auto weights = weight_accessor ? gltf::read_weights(in.document(), *weight_accessor, in.data) : std::nullopt;
    if (!weights) return fail("Skinned primitive has no WEIGHTS_0.");
    // Every position needs exactly one joint entry and one weight entry.
    if (joints->size() != position_count || weights->size() != joints->size()) {
        return fail("Skin attributes have inconsistent lengths.");
    }
    std::vector<VertexInfluence> influences;
    influences.reserve(position_count);
    for (std::size_t k = 0; k < position_count; ++k) {
        const gltf::Vec4& w = (*weights)[k];
        // -0.0 passes; a negative subnormal does not.
        const bool usable = std::ranges::all_of(w, [](float v) { return std::isfinite(v) && v >= 0.0f; });
        if (!usable || has_bad_joint((*joints)[k], skins, skin)) return fail("Invalid skin joint or weight.");
        // The sum is taken in a fixed order. Since every weight here is finite and at least zero,
        // the sum cannot be negative or NaN.
        const float sum = ((w[0] + w[1]) + w[2]) + w[3];
        // All-zero weights give 0. Large finite weights can overflow, as 3e38 + 3e38 does, and
        // give infinity.
        if (sum == 0.0f || sum == std::numeric_limits<float>::infinity()) {
            return fail("Skin weights have an invalid sum.");
        }
        // Weights (1, 1, 2, 0) sum to 4 and are kept as (0.25, 0.25, 0.5, 0).
        influences.push_back({(*joints)[k], {w[0] / sum, w[1] / sum, w[2] / sum, w[3] / sum}});
    }
    return influences;
}

Result<void> read_mesh_primitive(LoadInput& in, TextureCache& cache, std::size_t node_index,
                                 const gltf::Primitive& primitive, StudioScene& scene) {
    const gltf::Node& node = in.document().nodes[node_index];
    // This is charged even when the primitive turns out to have no triangles and is dropped below.
    if (auto charged = in.charge(primitive_bytes(in, node, primitive)); !charged) return charged;
    // Read with the identity matrix, so positions stay in the node's local space; posing places
    // them later.
    auto read = read_primitive(in.document(), primitive, IDENTITY_MATRIX, in.gltf.buffers, cache);
    if (!read) return std::unexpected(std::move(read.error()));
    // A primitive that yields no mesh, or a mesh without triangles, is skipped without an error.
    if (!*read || (*read)->triangles.empty()) return {};
    Mesh& mesh = **read;
    PositionBox box = PositionBox::empty();
    // If either check fails, this one message is returned.
    if (!fold_positions(mesh.positions, box) || !indices_below(mesh.triangles, mesh.positions.size())) {
        return fail("Invalid glTF vertex or triangle.");
    }
    // The positions are copied as the rest copy that posing reads from, while mesh.positions gets
    // overwritten each pose. The node index is what unskinned meshes are moved by.
    SkinBinding binding{node.skin, mesh.positions, {}, node_index};
    if (node.skin) {
        // Runs after read_skins, so joint slots can be checked against scene.skins.
        auto influences = read_influences(in, primitive, scene.skins, *node.skin, mesh.positions.size());
        if (!influences) return std::unexpected(std::move(influences.error()));
        binding.influences = std::move(*influences);
    }
    // Without keep, the primitive is still fully read and checked, so a broken file gets the same
    // message; it is just not stored.
    if (!in.keep) return {};
    // Bindings and meshes are appended together, so index i in one matches index i in the other,
    // as pose_with expects.
    scene.bindings.push_back(std::move(binding));
    scene.model.meshes.push_back(std::move(mesh));
    return {};
}

// The chosen scene's meshes in walk order, in their nodes' local space.
Result<void> read_meshes(LoadInput& in, TextureCache& cache, StudioScene& scene) {
    return for_each_scene_primitive(in.document(), [&](std::size_t n, const gltf::Primitive& primitive) {
        return read_mesh_primitive(in, cache, n, primitive, scene);
    });
}

// Linear falls through to the return after the switch, as does any value not listed.
Interpolation interpolation_of(gltf::Interpolation kind) {
    switch (kind) {
        case gltf::Interpolation::Step: return Interpolation::Step;
        case gltf::Interpolation::CubicSpline: return Interpolation::CubicSpline;
        case gltf::Interpolation::Linear: break;
    }
    return Interpolation::Linear;
}

ChannelPath path_of(gltf::AnimationPath path) {
    switch (path) {
        case gltf::AnimationPath::Rotation: return ChannelPath::Rotation;
        case gltf::AnimationPath::Scale: return ChannelPath::Scale;
        case gltf::AnimationPath::Weights: return ChannelPath::Weights;
        case gltf::AnimationPath::Translation: break;
    }
    // Translation and unlisted values both arrive here.
    return ChannelPath::Translation;
}

bool all_finite(const Vec4& v) { return std::ranges::all_of(v, [](float c) { return std::isfinite(c); }); }

// One translation, rotation or scale channel, read and checked.
Result<AnimationChannel> read_channel(LoadInput& in, const gltf::Animation& animation,
                                      const gltf::AnimationChannel& channel) {
    if (auto charged = in.charge(channel_bytes(in, animation, channel)); !charged) {
        return std::unexpected(std::move(charged.error()));
    }
    const gltf::AnimationSampler& sampler = animation.samplers[channel.sampler];
    AnimationChannel out;
    // Only channels that pass drives_transform get this far, so the node is always present.
    out.node = *channel.node;
    out.path = path_of(channel.path);
    out.interpolation = interpolation_of(sampler.interpolation);

    auto times = gltf::read_key_times(in.document(), sampler.input, in.data);
    if (!times) return fail("Unreadable animation times.");
    out.times = std::move(*times);
    if (out.path == ChannelPath::Rotation) {
        auto values = gltf::read_key_rotations(in.document(), sampler.output, in.data);
        if (!values) return fail("Unreadable animation values.");
        out.values = std::move(*values);
    } else {
        const auto values = gltf::read_key_vec3(in.document(), sampler.output, in.data);
        if (!values) return fail("Unreadable animation values.");
        out.values.reserve(values->size());
        // Translation and scale keys get a fourth lane of 0 so all channels share one Vec4 list.
        for (const Vec3& v : *values) out.values.push_back({v[0], v[1], v[2], 0.0f});
    }

    // A cubic spline stores an in-tangent, a value and an out-tangent for each key, so 4 times
    // need 12 values.
    const std::size_t per_key = out.interpolation == Interpolation::CubicSpline ? 3 : 1;
    // Times must be finite, at least zero and strictly increasing, and every value must be finite.
    const bool bad = out.times.empty() ||
                     !std::ranges::all_of(out.times, [](float t) { return std::isfinite(t) && t >= 0.0f; }) ||
                     has_unordered_times(out.times) || out.values.size() != out.times.size() * per_key ||
                     !std::ranges::all_of(out.values, all_finite);
    if (bad) return fail("Invalid animation sampler times or values.");
    if (out.path == ChannelPath::Rotation && has_zero_quaternion(out.values, out.interpolation)) {
        return fail("Animation contains a zero rotation quaternion.");
    }
    return out;
}

Result<void> read_clips(LoadInput& in, StudioScene& scene) {
    const auto& animations = in.document().animations;
    for (std::size_t a = 0; a < animations.size(); ++a) {
        const gltf::Animation& animation = animations[a];
        AnimationClip clip;
        for (const gltf::AnimationChannel& channel : animation.channels) {
            if (!drives_transform(channel)) continue;
            auto read = read_channel(in, animation, channel);
            if (!read) return std::unexpected(std::move(read.error()));
            // Times strictly increase, so the last one is the channel's longest, and the clip
            // lasts as long as its longest channel.
            clip.duration = std::max(clip.duration, read->times.back());
            if (in.keep) clip.channels.push_back(std::move(*read));
        }
        // An animation without transform channels gives no clip. Without keep, no channel is
        // stored, so no clip is stored either.
        if (clip.channels.empty()) continue;
        // The default name uses the animation's document index, so skipped animations still take
        // up numbers: the third animation is "Animation 3" even if the first two were dropped.
        clip.name = animation.name ? *animation.name : default_clip_name(a);
        scene.clips.push_back(std::move(clip));
    }
    return {};
}

// The box of every posed position in f64: its centre and half its diagonal.
Result<void> measure_rest_pose(StudioScene& scene) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    // With no positions at all, lo stays inf and hi stays -inf, so d is -inf and the radius comes
    // out infinite, which fails below.
    std::array<double, 3> lo{inf, inf, inf}, hi{-inf, -inf, -inf};
    for (const Mesh& mesh : scene.model.meshes) {
        for (const Vec3& p : mesh.positions) {
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], static_cast<double>(p[a]));
                hi[a] = std::max(hi[a], static_cast<double>(p[a]));
            }
        }
    }
    std::array<double, 3> d;
    for (int a = 0; a < 3; ++a) {
        scene.rest_center[a] = (lo[a] + hi[a]) / 2.0;
        d[a] = hi[a] - lo[a];
    }
    // A box from (0,0,0) to (2,2,1) gives centre (1,1,0.5), d = (2,2,1) and radius 0.5 × 3 = 1.5.
    scene.rest_radius = 0.5 * std::sqrt((d[0] * d[0] + d[1] * d[1]) + d[2] * d[2]);
    // The negated test also rejects NaN. A single point, or only identical points, gives radius 0
    // and fails.
    if (!std::isfinite(scene.rest_radius) || !(scene.rest_radius > 0.0)) {
        return fail("The model has no drawable surface.");
    }
    return {};
}

Result<StudioScene> build_scene(const GltfImport& gltf, TextureCache& cache, std::uint64_t output_budget) {
    LoadInput in{gltf, gltf::BufferData(gltf), zero_fill_bound(gltf.buffers), OutputBudget(output_budget)};
    // keep is decided from the full count before anything is read, while the budget itself is
    // charged step by step during the reads.
    in.keep = load_bytes(in) <= output_budget;
    StudioScene scene;
    scene.nodes = node_records(gltf.document);
    if (auto done = link_nodes(gltf.document, scene); !done) return std::unexpected(std::move(done.error()));
    // Skins must come before meshes, because read_influences checks joint slots against
    // scene.skins.
    if (auto done = read_skins(in, scene); !done) return std::unexpected(std::move(done.error()));
    if (auto done = read_meshes(in, cache, scene); !done) return std::unexpected(std::move(done.error()));
    if (auto done = read_clips(in, scene); !done) return std::unexpected(std::move(done.error()));
    // Counted past the budget, so some charge above ran out; this only guards that promise.
    if (!in.keep) return std::unexpected(gltf::out_of_memory());

    scene.model.yaw_offset = GLTF_YAW_OFFSET;
    // pose_with writes world[n] for every node in order, so the vector must already have one entry
    // per node.
    scene.world.assign(scene.nodes.size(), IDENTITY_MATRIX);
    // Posed once in model space to find the box, then again normalised by it.
    if (auto posed = scene.rest_pose(); !posed) return std::unexpected(std::move(posed.error()));
    if (auto measured = measure_rest_pose(scene); !measured) return std::unexpected(std::move(measured.error()));
    if (auto posed = scene.rest_pose(); !posed) return std::unexpected(std::move(posed.error()));
    return scene;
}

}  // namespace

NodeTrs decompose_matrix(const Mat4& m) {
    NodeTrs out;
    // Column 3 holds the translation.
    out.translation = {m[3][0], m[3][1], m[3][2]};
    // a(r, c) is row r of column c.
    const auto a = [&m](int r, int c) { return m[static_cast<std::size_t>(c)][static_cast<std::size_t>(r)]; };
    // The determinant of the upper 3×3, expanded along row 0.
    const float det = (a(0, 0) * (a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1)) - a(0, 1) * (a(1, 0) * a(2, 2) - a(1, 2) * a(2, 0))) +
                      a(0, 2) * (a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0));
    const float sz = column_length(m[2]);
    // A mirror is moved into the sign of the z scale. For diag(2,3,-4), the column lengths are
    // (2,3,4) and det = -24, so the scale becomes (2,3,-4).
    out.scale = {column_length(m[0]), column_length(m[1]), det < 0.0f ? -sz : sz};
    // Any zero axis leaves the rotation at its default, since dividing by that scale is
    // impossible.
    if (out.scale[0] == 0.0f || out.scale[1] == 0.0f || out.scale[2] == 0.0f) return out;

    // Dividing each column by its signed scale removes the mirror: in the diag(2,3,-4) case,
    // r(2,2) = -4 / -4 = 1, which gives the identity rotation.
    const auto r = [&](int row, int c) { return a(row, c) / out.scale[static_cast<std::size_t>(c)]; };
    const float trace = (r(0, 0) + r(1, 1)) + r(2, 2);
    Quat q;
    // The branch is picked by the largest of the trace and the diagonal entries, which keeps s
    // well above zero before it is used as a divisor. The fourth component of q is the one built
    // from the trace.
    if (trace >= 0.0f) {
        const float s = std::sqrt(trace + 1.0f) * 2.0f;
        q = {(r(2, 1) - r(1, 2)) / s, (r(0, 2) - r(2, 0)) / s, (r(1, 0) - r(0, 1)) / s, 0.25f * s};
    } else if (r(0, 0) > r(1, 1) && r(0, 0) > r(2, 2)) {
        const float s = std::sqrt(((1.0f + r(0, 0)) - r(1, 1)) - r(2, 2)) * 2.0f;
        q = {0.25f * s, (r(0, 1) + r(1, 0)) / s, (r(0, 2) + r(2, 0)) / s, (r(2, 1) - r(1, 2)) / s};
    } else if (r(1, 1) > r(2, 2)) {
        const float s = std::sqrt(((1.0f + r(1, 1)) - r(0, 0)) - r(2, 2)) * 2.0f;
        q = {(r(0, 1) + r(1, 0)) / s, 0.25f * s, (r(1, 2) + r(2, 1)) / s, (r(0, 2) - r(2, 0)) / s};
    } else {
        const float s = std::sqrt(((1.0f + r(2, 2)) - r(0, 0)) - r(1, 1)) * 2.0f;
        q = {(r(0, 2) + r(2, 0)) / s, (r(1, 2) + r(2, 1)) / s, 0.25f * s, (r(1, 0) - r(0, 1)) / s};
    }
    // A matrix with infinite entries has no rotation to speak of; posing it fails on its own.
    if (all_finite(q)) out.rotation = q;
    return out;
}

std::vector<SceneNode> node_records(const gltf::Document& document) {
    std::vector<SceneNode> nodes;
    nodes.reserve(document.nodes.size());
    for (const gltf::Node& node : document.nodes) {
        SceneNode out;
        // A node given as a matrix keeps that exact matrix as its rest matrix, and its parts are
        // taken from it by decomposition. A TRS node builds its matrix from its parts.
        if (node.matrix) {
            out.rest_matrix = matrix_from_columns(*node.matrix);
            const NodeTrs parts = decompose_matrix(out.rest_matrix);
            out.rest_rotation = parts.rotation;
            out.rest_translation = parts.translation;
            out.rest_scale = parts.scale;
        } else {
            out.rest_translation = node.translation;
            out.rest_rotation = node.rotation;
            out.rest_scale = node.scale;
            out.rest_matrix = compose_trs(node.translation, node.rotation, node.scale);
        }
        // Parents are not set here; link_nodes sets them.
        nodes.push_back(out);
    }
    return nodes;
}

std::vector<std::size_t> root_nodes(std::span<const SceneNode> nodes) {
    std::vector<std::size_t> roots;
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        // Roots are listed in index order, so link_nodes pops the last root first.
        if (!nodes[n].parent) roots.push_back(n);
    }
    return roots;
}

bool has_unordered_times(std::span<const float> times) {
    for (std::size_t k = 1; k < times.size(); ++k) {
        // This test is strict, so equal neighbouring times count as unordered, and a NaN fails the
        // < and counts too. Lists of zero or one time pass.
        if (!(times[k - 1] < times[k])) return true;
    }
    return false;
}

bool has_zero_quaternion(std::span<const Vec4> values, Interpolation interpolation) {
    const bool cubic = interpolation == Interpolation::CubicSpline;
    const std::size_t step = cubic ? 3 : 1;
    // For a cubic spline only the middle of each triplet is a rotation; tangents may be zero. With
    // two keys, indices 1 and 4 are checked.
    for (std::size_t k = cubic ? 1 : 0; k < values.size(); k += step) {
        const Vec4& q = values[k];
        // A squared length below 1e-12 means a length below 1e-6.
        if (((q[0] * q[0] + q[1] * q[1]) + q[2] * q[2]) + q[3] * q[3] < 1e-12f) return true;
    }
    return false;
}

bool has_bad_joint(const std::array<std::uint16_t, 4>& joints, std::span<const Skin> skins, std::size_t skin) {
    // An out-of-range skin index gives count 0, so every slot fails. Slots index the skin's own
    // joint list, not the node list.
    const std::size_t count = skin < skins.size() ? skins[skin].joints.size() : 0;
    return std::ranges::any_of(joints, [count](std::uint16_t slot) { return slot >= count; });
}

// Numbering starts at 1, so index 0 gives "Animation 1".
std::string default_clip_name(std::size_t animation) { return "Animation " + std::to_string(animation + 1); }

Result<StudioScene> scene_from_gltf(GltfImport gltf, TextureCache& cache, std::uint64_t output_budget) {
    try {
        // Any allocation failure during the build becomes the same out_of_memory error that a
        // spent budget gives.
        return build_scene(gltf, cache, output_budget);
    } catch (const std::bad_alloc&) {
        return std::unexpected(gltf::out_of_memory());
    }
}

Result<StudioScene> StudioScene::load(const std::filesystem::path& path) {
    // Other formats give a scene that holds only the model: no nodes, skins or clips.
    if (!takes_gltf_road(path)) {
        auto model = load_model(path);
        if (!model) return std::unexpected(std::move(model.error()));
        StudioScene scene;
        scene.model = std::move(*model);
        return scene;
    }
    try {
        // The plain road: every buffer whole, since skins, clips and nodes read from anywhere in it.
        auto gltf = import_gltf(path);
        if (!gltf) return std::unexpected(std::move(gltf.error()));
        // The texture cache for this load is built from the file's own path.
        TextureCache cache = TextureCache::for_model(path);
        return scene_from_gltf(std::move(*gltf), cache);
    } catch (const std::bad_alloc&) {
        return std::unexpected(gltf::out_of_memory());
    }
}

}  // namespace kalvix
