// Feeds arbitrary bytes as a GLB or glTF JSON file to the studio's scene loader (embedded buffers
// only), checks what a loaded scene promises, then evaluates every clip at a few times, inside and
// outside its range, and checks the posed positions.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/gltf/gltf_document.hpp"
#include "scene/studio_scene.hpp"
#include "scene/studio_scene_internal.hpp"

namespace {

// A failed check calls __builtin_trap, which stops the process at once; the fuzzer reports that as
// a crash and keeps the input that caused it.
void check(bool ok) {
    if (!ok) __builtin_trap();
}

// All three components must be finite, so a NaN or an infinity in any one of them fails.
bool finite(const kalvix::Vec3& p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

void check_loaded(const kalvix::StudioScene& scene) {
    using namespace kalvix;
    // world and order each hold one entry per node, so all three lists have the same length.
    check(scene.world.size() == scene.nodes.size() && scene.order.size() == scene.nodes.size());
    // There is one binding per mesh, paired by index in the loop below.
    check(scene.bindings.size() == scene.model.meshes.size());
    // The radius must be positive and finite: zero, a negative value, NaN and infinity all fail.
    check(std::isfinite(scene.rest_radius) && scene.rest_radius > 0);
    for (std::size_t i = 0; i < scene.bindings.size(); ++i) {
        const SkinBinding& binding = scene.bindings[i];
        const Mesh& mesh = scene.model.meshes[i];
        // Every mesh that is kept has at least one triangle and one rest position per vertex.
        check(binding.rest_positions.size() == mesh.positions.size() && !mesh.triangles.empty());
        for (const Vec3& p : mesh.positions) {
            // Inside the unit sphere, up to rounding.
            check(finite(p) && p[0] * p[0] + p[1] * p[1] + p[2] * p[2] <= 1.0001f);
        }
        for (const Triangle& t : mesh.triangles) {
            // Every corner of every triangle must name an existing vertex.
            for (std::uint32_t v : t) check(v < mesh.positions.size());
        }
        // A mesh without a skin index has its influences left unchecked.
        if (!binding.skin) continue;
        check(*binding.skin < scene.skins.size() && binding.influences.size() == mesh.positions.size());
        for (const VertexInfluence& influence : binding.influences) {
            for (int s = 0; s < 4; ++s) {
                // All four joint slots must index into the skin's joints, including slots whose
                // weight is zero.
                check(influence.joints[s] < scene.skins[*binding.skin].joints.size());
                // Weights are only required to be finite and non-negative; their sum is not
                // checked.
                check(std::isfinite(influence.weights[s]) && influence.weights[s] >= 0);
            }
        }
    }
    for (const AnimationClip& clip : scene.clips) {
        check(!clip.channels.empty() && std::isfinite(clip.duration) && clip.duration >= 0);
        for (const AnimationChannel& channel : clip.channels) {
            // The loader must never keep a Weights channel, and each channel's node must exist.
            check(!channel.times.empty() && channel.node < scene.nodes.size() && channel.path != ChannelPath::Weights);
            // A cubic-spline key stores an in-tangent, a value and an out-tangent, so 4 key times
            // need 12 values.
            const std::size_t per_key = channel.interpolation == Interpolation::CubicSpline ? 3 : 1;
            check(channel.values.size() == channel.times.size() * per_key);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kalvix;
    auto read = gltf::read_gltf_bytes(std::span(data, size));
    if (!read) return 0;
    // With std::nullopt as the folder, only embedded data can be loaded and no file is opened.
    auto buffers = load_buffers(read->document, std::move(read->blob), std::nullopt);
    if (!buffers) return 0;
    GltfImport gltf;
    gltf.document = std::move(read->document);
    gltf.buffers = std::move(*buffers);
    TextureCache cache;
    auto scene = scene_from_gltf(std::move(gltf), cache);
    if (!scene) {
        // A scene that is refused must still explain why, with a non-empty message.
        check(!scene.error().message.empty());
        return 0;
    }
    check_loaded(*scene);
    // The loop runs one index past the last clip to test the out-of-range path: with 2 clips it
    // tries clip 2, and with none it tries clip 0.
    for (std::size_t clip = 0; clip <= scene->clips.size(); ++clip) {
        // The extra index has no clip, so its duration counts as 0 and the times become -1, 0, 0,
        // 0 and 5.
        const float duration = clip < scene->clips.size() ? scene->clips[clip].duration : 0.0f;
        // The times fall before the start, at the start, inside the clip, at its end and past its
        // end.
        for (const float t : {-1.0f, 0.0f, duration * 0.37f, duration, duration + 5.0f}) {
            const auto posed = scene->evaluate(clip, t);
            if (clip == scene->clips.size()) {
                check(!posed && posed.error().message == "Animation index is out of range.");
                continue;
            }
            // A failed evaluation of a real clip may only give one of these two messages.
            if (!posed) {
                check(posed.error().message == "Non-finite animated transform." ||
                      posed.error().message == "Animation produced a non-finite vertex.");
                continue;
            }
            // The posed positions are read from the scene's own meshes, not from the value in
            // posed.
            for (const Mesh& mesh : scene->model.meshes) {
                for (const Vec3& p : mesh.positions) check(finite(p));
            }
        }
    }
    return 0;
}
