// StudioScene::evaluate: every channel of a clip sampled at one time into a fresh copy of the rest
// transforms, then the whole scene posed from the resulting local matrices.
#include <algorithm>
#include <cmath>
#include <new>

#include "formats/gltf/gltf_json.hpp"
#include "scene/lanes.hpp"
#include "scene/studio_scene_internal.hpp"

namespace kalvix {

namespace {

using lanes::F4;
using lanes::splat;

// Dot products and lengths are summed in lane order.
float dot(const Vec4& a, const Vec4& b) { return ((a[0] * b[0] + a[1] * b[1]) + a[2] * b[2]) + a[3] * b[3]; }

// Scales all four lanes by one over the length taken from dot, so the result has unit length.
Vec4 normalized(const Vec4& q) { return lanes::store(lanes::load(q) / splat(std::sqrt(dot(q, q)))); }

// 1 - 2^-23: above it the two rotations are too close for the sines to tell them apart.
constexpr float NEARLY_ONE = 0.99999988f;

constexpr float PI = 3.14159265f;
constexpr float HALF_PI = 1.57079633f;
constexpr float TWO_PI = 6.28318531f;

}  // namespace

// Polynomial in x, evaluated by Horner's rule, times sqrt(1 - x). At x = 0 it gives 1.5707963 (a
// right angle) and at x = 1 it gives 0. Its only caller passes a dot product in [0, NEARLY_ONE].
float fast_acos(float x) {
    float p = -0.0012624911f;
    for (const float c : {0.0066700899f, -0.017088126f, 0.030891880f, -0.050174303f, 0.088978991f, -0.21459880f,
                          1.5707963f}) {
        p = p * x + c;
    }
    return p * std::sqrt(1.0f - x);
}

// First removes the nearest whole multiple of TWO_PI, leaving x in about [-PI, PI]. It then folds
// x into [-HALF_PI, HALF_PI] using sin(PI - x) = sin(x), so an odd polynomial covers every input.
// Example: 2.0 becomes PI - 2.0 = 1.1416.
float fast_sin(float x) {
    x = x - std::nearbyint(x / TWO_PI) * TWO_PI;
    if (x > HALF_PI) {
        x = PI - x;
    } else if (x < -HALF_PI) {
        x = -PI - x;
    }
    const float x2 = x * x;
    return x * (1.0f + x2 * (-0.16666667f + x2 * (0.0083333310f + x2 * (-0.00019840874f +
                                                                     x2 * (2.7525562e-6f + x2 * (-2.3889859e-8f))))));
}

// Spherical blend: s = 0 gives q0, s = 1 gives q1, possibly with its sign flipped.
Vec4 blend_rotations(const Vec4& a, const Vec4& b, float s) {
    const Vec4 q0 = normalized(a);
    Vec4 q1 = normalized(b);
    float d = dot(q0, q1);
    // q and -q are the same rotation: take the shorter way round.
    if (d < 0.0f) {
        q1 = {-q1[0], -q1[1], -q1[2], -q1[3]};
        d = -d;
    }
    // Here sin(theta) is close to zero and the division below would blow up, so a normalised
    // straight-line blend is used instead.
    if (d > NEARLY_ONE) {
        return normalized(lanes::store(splat(1.0f - s) * lanes::load(q0) + splat(s) * lanes::load(q1)));
    }
    const float theta = fast_acos(d);
    const F4 mixed = lanes::load(q0) * splat(fast_sin((1.0f - s) * theta)) + lanes::load(q1) * splat(fast_sin(s * theta));
    return lanes::store(mixed / splat(fast_sin(theta)));
}

// Cubic channels keep three entries per key (in-tangent, value, out-tangent), so middle picks the
// value. upper_bound returns the first key later than t. Example: times {0, 1, 2} and t = 1.5 give
// k = 2, a = 1, b = 2, s = 0.5. Because times[a] <= t < times[b], d is positive whenever a pair of
// keys is used.
Vec4 sample_channel(const AnimationChannel& channel, float t) {
    const bool cubic = channel.interpolation == Interpolation::CubicSpline;
    const std::size_t per_key = cubic ? 3 : 1;
    const std::size_t middle = cubic ? 1 : 0;
    const auto value = [&](std::size_t key) -> const Vec4& { return channel.values[key * per_key + middle]; };

    const auto& times = channel.times;
    const auto k = static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(), t) - times.begin());
    // Before the first key, and at or after the last key, the end value is held unchanged.
    if (k == 0) return value(0);
    if (k == times.size()) return value(times.size() - 1);
    const std::size_t a = k - 1, b = k;
    const float d = times[b] - times[a];
    const float s = (t - times[a]) / d;
    switch (channel.interpolation) {
        case Interpolation::Step: return value(a);
        case Interpolation::Linear:
            if (channel.path == ChannelPath::Rotation) return blend_rotations(value(a), value(b), s);
            return lanes::store(splat(s) * lanes::load(value(b)) + splat(1.0f - s) * lanes::load(value(a)));
        case Interpolation::CubicSpline: break;
    }
    // Hermite basis; the tangents are per second, so they are scaled by the key interval.
    const float s2 = s * s;
    const float s3 = s2 * s;
    // Hermite basis weights. At s = 0, h00 is 1 and the others are 0; at s = 1, h01 is 1 and the
    // others are 0.
    const float h00 = (2.0f * s3 - 3.0f * s2) + 1.0f;
    const float h10 = (s3 - 2.0f * s2) + s;
    const float h01 = 3.0f * s2 - 2.0f * s3;
    const float h11 = s3 - s2;
    // The out-tangent of key a and the in-tangent of key b.
    const F4 out_a = lanes::load(channel.values[3 * a + 2]);
    const F4 in_b = lanes::load(channel.values[3 * b]);
    return lanes::store(((splat(h10 * d) * out_a + splat(h00) * lanes::load(value(a))) + splat(h01) * lanes::load(value(b))) +
                        splat(h11 * d) * in_b);
}

// Rotation part built from the standard quaternion terms, which holds only for a unit quaternion.
Mat4 sampled_local_matrix(const NodeTrs& trs) {
    const auto [x, y, z, w] = trs.rotation;
    return trs_matrix(trs.translation,
                      {{{1.0f - (2.0f * z * z + 2.0f * y * y), 2.0f * x * y + 2.0f * z * w, 2.0f * x * z - 2.0f * y * w},
                        {2.0f * x * y - 2.0f * z * w, 1.0f - (2.0f * x * x + 2.0f * z * z), 2.0f * y * z + 2.0f * x * w},
                        {2.0f * x * z + 2.0f * y * w, 2.0f * y * z - 2.0f * x * w, 1.0f - (2.0f * x * x + 2.0f * y * y)}}},
                      trs.scale);
}

// Nodes with no channel keep their rest_matrix exactly as stored. Only animated nodes get a matrix
// rebuilt from their sampled translation, rotation and scale.
Result<void> evaluate_with(StudioScene& scene, std::size_t clip, float time, PoseKernel kernel) {
    if (clip >= scene.clips.size()) return fail("Animation index is out of range.");
    if (!std::isfinite(time)) return fail("Animation time must be finite.");
    try {
        const AnimationClip& chosen = scene.clips[clip];
        // Example: with duration 4, a time of -2 samples at 0 and a time of 10 samples at 4.
        const float t = std::min(std::max(time, 0.0f), chosen.duration);

        std::vector<NodeTrs> trs;
        std::vector<Mat4> locals;
        trs.reserve(scene.nodes.size());
        locals.reserve(scene.nodes.size());
        for (const SceneNode& node : scene.nodes) {
            trs.push_back({node.rest_rotation, node.rest_scale, node.rest_translation});
            locals.push_back(node.rest_matrix);
        }
        for (const AnimationChannel& channel : chosen.channels) {
            const Vec4 v = sample_channel(channel, t);
            NodeTrs& target = trs[channel.node];
            switch (channel.path) {
                case ChannelPath::Translation: target.translation = {v[0], v[1], v[2]}; break;
                case ChannelPath::Scale: target.scale = {v[0], v[1], v[2]}; break;
                case ChannelPath::Rotation: target.rotation = normalized(v); break;
                case ChannelPath::Weights: continue;  // dropped while loading
            }
            // A node with several channels is rebuilt after each of them. The last rebuild
            // includes every path set so far, because target accumulates the changes.
            locals[channel.node] = sampled_local_matrix(target);
        }
        return pose_with(scene, locals, kernel);
    } catch (const std::bad_alloc&) {
        return std::unexpected(gltf::out_of_memory());
    }
}

Result<void> StudioScene::evaluate(std::size_t clip, float time) {
    return evaluate_with(*this, clip, time, PoseKernel::Vector);
}

}  // namespace kalvix
