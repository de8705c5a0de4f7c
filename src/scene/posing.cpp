// StudioScene::pose: world matrices down the traversal order, joint matrices, then every vertex
// moved (linear blend skinning, or its node's world matrix) and normalised into the model.
//
// The vertex loop runs every frame over every vertex, so it has a 4-wide version: a point through
// a matrix is ((c0·x + c1·y) + c2·z) + c3 on whole columns, and the skinning sum adds w·(J·p)
// column-wise, one rounding per lane and step as in the plain loop. The f64 normalisation works
// on two lanes at a time. Both versions give the same bits (checked by the tests).
#include <algorithm>
#include <cmath>
#include <new>

#include "formats/gltf/gltf_json.hpp"
#include "scene/studio_scene_internal.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kalvix {

namespace {

bool is_finite(const Mat4& m) {
    return std::ranges::all_of(m, [](const Vec4& c) { return std::ranges::all_of(c, [](float v) { return std::isfinite(v); }); });
}

// Where one mesh's posed positions go, and how they are normalised.
struct VertexTarget {
    std::span<const Vec3> rest;
    std::span<Vec3> out;
    const std::array<double, 3>& center;
    double radius;
};

// Writes the normalised position of q to *out; false, writing nothing, when it is not finite.
bool put_normalized(const Vec3& q, const VertexTarget& target, Vec3& out) {
    Vec3 r;
    for (std::size_t a = 0; a < 3; ++a) {
        r[a] = static_cast<float>((static_cast<double>(q[a]) - target.center[a]) / target.radius);
    }
    if (!std::isfinite(r[0]) || !std::isfinite(r[1]) || !std::isfinite(r[2])) return false;
    out = r;
    return true;
}

// The plain loops. Each returns the number of vertices written: all of them, or up to the first
// that is not finite.
std::size_t skin_scalar(const VertexTarget& target, std::span<const VertexInfluence> influences,
                        std::span<const Mat4> joints) {
    for (std::size_t k = 0; k < target.out.size(); ++k) {
        const Vec3& p = target.rest[k];
        const VertexInfluence& influence = influences[k];
        Vec3 q{0.0f, 0.0f, 0.0f};
        for (std::size_t slot = 0; slot < 4; ++slot) {
            const Vec3 moved = transform_point(joints[influence.joints[slot]], p);
            const float w = influence.weights[slot];
            for (std::size_t a = 0; a < 3; ++a) q[a] = q[a] + w * moved[a];
        }
        if (!put_normalized(q, target, target.out[k])) return k;
    }
    return target.out.size();
}

std::size_t move_scalar(const VertexTarget& target, const Mat4& world) {
    for (std::size_t k = 0; k < target.out.size(); ++k) {
        if (!put_normalized(transform_point(world, target.rest[k]), target, target.out[k])) return k;
    }
    return target.out.size();
}

#if defined(__SSE2__)

struct Columns {
    __m128 c0, c1, c2, c3;
};

inline Columns columns_of(const Mat4& m) {
    return {_mm_loadu_ps(m[0].data()), _mm_loadu_ps(m[1].data()), _mm_loadu_ps(m[2].data()), _mm_loadu_ps(m[3].data())};
}

inline __m128 through(const Columns& m, __m128 x, __m128 y, __m128 z) {
    return _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(m.c0, x), _mm_mul_ps(m.c1, y)), _mm_mul_ps(m.c2, z)), m.c3);
}

// Lanes x, y, z of q (the fourth is ignored) normalised in f64 and stored; false, storing
// nothing, when one of the three is not finite.
struct Normalizer {
    __m128d center_xy, center_z, radius;

    explicit Normalizer(const VertexTarget& target)
        : center_xy(_mm_set_pd(target.center[1], target.center[0])),
          center_z(_mm_set_pd(0.0, target.center[2])),
          radius(_mm_set1_pd(target.radius)) {}

    bool put(__m128 q, Vec3& out) const {
        const __m128d xy = _mm_div_pd(_mm_sub_pd(_mm_cvtps_pd(q), center_xy), radius);
        const __m128d zw = _mm_div_pd(_mm_sub_pd(_mm_cvtps_pd(_mm_movehl_ps(q, q)), center_z), radius);
        const __m128 r = _mm_movelh_ps(_mm_cvtpd_ps(xy), _mm_cvtpd_ps(zw));
        // r - r is 0 for a finite lane and NaN otherwise.
        const __m128 diff = _mm_sub_ps(r, r);
        if ((_mm_movemask_ps(_mm_cmpunord_ps(diff, diff)) & 7) != 0) return false;
        float* p = out.data();
        _mm_storel_pi(reinterpret_cast<__m64*>(p), r);
        _mm_store_ss(p + 2, _mm_movehl_ps(r, r));
        return true;
    }
};

std::size_t skin_vector(const VertexTarget& target, std::span<const VertexInfluence> influences,
                        std::span<const Mat4> joints) {
    const Normalizer normalizer(target);
    for (std::size_t k = 0; k < target.out.size(); ++k) {
        const Vec3& p = target.rest[k];
        const __m128 x = _mm_set1_ps(p[0]), y = _mm_set1_ps(p[1]), z = _mm_set1_ps(p[2]);
        const VertexInfluence& influence = influences[k];
        __m128 q = _mm_setzero_ps();
        for (std::size_t slot = 0; slot < 4; ++slot) {
            const __m128 moved = through(columns_of(joints[influence.joints[slot]]), x, y, z);
            q = _mm_add_ps(q, _mm_mul_ps(_mm_set1_ps(influence.weights[slot]), moved));
        }
        if (!normalizer.put(q, target.out[k])) return k;
    }
    return target.out.size();
}

std::size_t move_vector(const VertexTarget& target, const Mat4& world) {
    const Normalizer normalizer(target);
    const Columns m = columns_of(world);
    for (std::size_t k = 0; k < target.out.size(); ++k) {
        const Vec3& p = target.rest[k];
        const __m128 q = through(m, _mm_set1_ps(p[0]), _mm_set1_ps(p[1]), _mm_set1_ps(p[2]));
        if (!normalizer.put(q, target.out[k])) return k;
    }
    return target.out.size();
}

#else

std::size_t skin_vector(const VertexTarget& target, std::span<const VertexInfluence> influences,
                        std::span<const Mat4> joints) {
    return skin_scalar(target, influences, joints);
}

std::size_t move_vector(const VertexTarget& target, const Mat4& world) { return move_scalar(target, world); }

#endif

}  // namespace

std::vector<std::vector<Mat4>> joint_matrices(std::span<const Skin> skins, std::span<const Mat4> world) {
    std::vector<std::vector<Mat4>> out;
    out.reserve(skins.size());
    for (const Skin& skin : skins) {
        std::vector<Mat4>& list = out.emplace_back();
        const std::size_t count = std::min(skin.joints.size(), skin.inverse_binds.size());
        list.reserve(count);
        for (std::size_t i = 0; i < count; ++i) list.push_back(multiply(world[skin.joints[i]], skin.inverse_binds[i]));
    }
    return out;
}

Result<void> pose_with(StudioScene& scene, std::span<const Mat4> locals, PoseKernel kernel) {
    for (const std::size_t n : scene.order) {
        const auto& parent = scene.nodes[n].parent;
        scene.world[n] = parent ? multiply(scene.world[*parent], locals[n]) : locals[n];
        if (!is_finite(scene.world[n])) return fail("Non-finite animated transform.");
    }
    const auto joints = joint_matrices(scene.skins, scene.world);

    const std::size_t meshes = std::min(scene.model.meshes.size(), scene.bindings.size());
    for (std::size_t i = 0; i < meshes; ++i) {
        const SkinBinding& binding = scene.bindings[i];
        std::vector<Vec3>& positions = scene.model.meshes[i].positions;
        std::size_t count = std::min(positions.size(), binding.rest_positions.size());
        if (binding.skin) count = std::min(count, binding.influences.size());
        const VertexTarget target{std::span(binding.rest_positions).first(count), std::span(positions).first(count),
                                  scene.rest_center, scene.rest_radius};
        std::size_t written;
        if (binding.skin) {
            const auto& skin_joints = joints[*binding.skin];
            written = kernel == PoseKernel::Vector ? skin_vector(target, binding.influences, skin_joints)
                                                   : skin_scalar(target, binding.influences, skin_joints);
        } else {
            const Mat4& world = scene.world[binding.node];
            written = kernel == PoseKernel::Vector ? move_vector(target, world) : move_scalar(target, world);
        }
        if (written != count) return fail("Animation produced a non-finite vertex.");
    }
    return {};
}

Result<void> StudioScene::pose(std::span<const Mat4> locals) {
    try {
        return pose_with(*this, locals, PoseKernel::Vector);
    } catch (const std::bad_alloc&) {
        return std::unexpected(gltf::out_of_memory());
    }
}

Result<void> StudioScene::rest_pose() {
    try {
        std::vector<Mat4> locals;
        locals.reserve(nodes.size());
        for (const SceneNode& node : nodes) locals.push_back(node.rest_matrix);
        return pose_with(*this, locals, PoseKernel::Vector);
    } catch (const std::bad_alloc&) {
        return std::unexpected(gltf::out_of_memory());
    }
}

}  // namespace kalvix
