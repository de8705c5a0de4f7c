// The checks and the normalisation that every importer's meshes go through. The box is kept
// per mesh in f32 and only then folded in f64: widening f32 to f64 is exact and keeps the order,
// so this gives the same box as folding every coordinate in f64. The loops over positions and
// indices are vectorised with SSE2 where it exists; every result, and which message a faulty
// model gets, is the same as with the plain per-coordinate loops.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "model/normalize.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kalvix {
namespace {

static_assert(sizeof(Vec3) == 3 * sizeof(float) && sizeof(Triangle) == 3 * sizeof(std::uint32_t),
              "positions and triangles are read as flat arrays");

// Folds positions [from, end) into box; false when a coordinate is infinite or NaN.
bool fold_scalar(std::span<const Vec3> positions, std::size_t from, PositionBox& box) {
    for (std::size_t i = from; i < positions.size(); ++i) {
        const Vec3& p = positions[i];
        for (int axis = 0; axis < 3; ++axis) {
            const float v = p[axis];
            if (!std::isfinite(v)) return false;
            if (v < box.lo[axis]) box.lo[axis] = v;
            if (v > box.hi[axis]) box.hi[axis] = v;
        }
    }
    return true;
}

}  // namespace

PositionBox PositionBox::empty() {
    constexpr float inf = std::numeric_limits<float>::infinity();
    return {{inf, inf, inf}, {-inf, -inf, -inf}};
}

bool fold_positions(std::span<const Vec3> positions, PositionBox& box) {
    std::size_t done = 0;
#if defined(__SSE2__)
    // Four positions are three registers: x y z x | y z x y | z x y z. Eight are taken at a
    // time into two sets, so that no register waits on the one before it.
    if (positions.size() >= 4) {
        constexpr float inf = std::numeric_limits<float>::infinity();
        const auto* bytes = reinterpret_cast<const unsigned char*>(positions.data());
        const auto load = [&](std::size_t position, int r) {
            return _mm_loadu_ps(reinterpret_cast<const float*>(bytes + 12 * position + 16 * r));
        };
        __m128 lo[6], hi[6];
        for (int r = 0; r < 6; ++r) {
            lo[r] = _mm_set1_ps(inf);
            hi[r] = _mm_set1_ps(-inf);
        }
        // NaN shows here (an unordered compare sees one in either operand); an infinity shows
        // in the box itself.
        __m128 nan[3] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
        for (; done + 8 <= positions.size(); done += 8) {
            __m128 v[6];
            for (int r = 0; r < 6; ++r) {
                v[r] = load(done, r);
                lo[r] = _mm_min_ps(v[r], lo[r]);
                hi[r] = _mm_max_ps(v[r], hi[r]);
            }
            for (int r = 0; r < 3; ++r) nan[r] = _mm_or_ps(nan[r], _mm_cmpunord_ps(v[2 * r], v[2 * r + 1]));
        }
        // The second set holds later positions: on a tie the first set's value stays.
        for (int r = 0; r < 3; ++r) {
            lo[r] = _mm_min_ps(lo[r + 3], lo[r]);
            hi[r] = _mm_max_ps(hi[r + 3], hi[r]);
        }
        if (done + 4 <= positions.size()) {
            for (int r = 0; r < 3; ++r) {
                const __m128 v = load(done, r);
                lo[r] = _mm_min_ps(v, lo[r]);
                hi[r] = _mm_max_ps(v, hi[r]);
                nan[r] = _mm_or_ps(nan[r], _mm_cmpunord_ps(v, v));
            }
            done += 4;
        }
        if (_mm_movemask_ps(_mm_or_ps(_mm_or_ps(nan[0], nan[1]), nan[2])) != 0) return false;
        alignas(16) float l[3][4];
        alignas(16) float h[3][4];
        for (int r = 0; r < 3; ++r) {
            _mm_store_ps(l[r], lo[r]);
            _mm_store_ps(h[r], hi[r]);
        }
        // Lane k of register r holds axis (4r + k) mod 3. Where +0 and -0 both occur, a lane
        // may keep another zero than the first one in order; no result depends on it. The sign
        // of a zero extreme reaches the centre only on an axis that is all zeros, and then the
        // lanes of the first position come first here, each holding that position's zero, so
        // the first zero of the whole list wins, however it is folded in parts.
        for (int r = 0; r < 3; ++r) {
            for (int k = 0; k < 4; ++k) {
                const int axis = (4 * r + k) % 3;
                // Every lane holds at least one coordinate, so an infinite lane is an infinity.
                if (!std::isfinite(l[r][k]) || !std::isfinite(h[r][k])) return false;
                if (l[r][k] < box.lo[axis]) box.lo[axis] = l[r][k];
                if (h[r][k] > box.hi[axis]) box.hi[axis] = h[r][k];
            }
        }
    }
#endif
    return fold_scalar(positions, done, box);
}

bool indices_below(std::span<const Triangle> triangles, std::size_t count) {
    if (triangles.empty() || count > std::numeric_limits<std::uint32_t>::max()) return true;
    if (count == 0) return false;
    const auto last = static_cast<std::uint32_t>(count - 1);
    const std::size_t n = triangles.size() * 3;
    const auto* bytes = reinterpret_cast<const unsigned char*>(triangles.data());
    std::size_t done = 0;
#if defined(__SSE2__)
    // SSE2 compares signed only: flipping the top bit of both sides orders them as unsigned.
    const __m128i flip = _mm_set1_epi32(static_cast<int>(0x80000000u));
    const __m128i limit = _mm_xor_si128(_mm_set1_epi32(static_cast<int>(last)), flip);
    __m128i over[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    for (; done + 16 <= n; done += 16) {
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 4 * done + 16 * k));
            over[k] = _mm_or_si128(over[k], _mm_cmpgt_epi32(_mm_xor_si128(v, flip), limit));
        }
    }
    const __m128i any = _mm_or_si128(_mm_or_si128(over[0], over[1]), _mm_or_si128(over[2], over[3]));
    if (_mm_movemask_epi8(any) != 0) return false;
#endif
    for (; done < n; ++done) {
        std::uint32_t index;
        std::memcpy(&index, bytes + 4 * done, 4);
        if (index > last) return false;
    }
    return true;
}

namespace {

// Every coordinate v becomes the f32 nearest to (f64(v) - centre) / radius.
void rescale_positions(std::span<Vec3> positions, const std::array<double, 3>& centre, double radius) {
    std::size_t done = 0;
#if defined(__SSE2__)
    // Packed f64 subtraction, division and conversion round exactly as the scalar ones do.
    const std::size_t groups = positions.size() / 4;
    auto* bytes = reinterpret_cast<unsigned char*>(positions.data());
    const __m128d r = _mm_set1_pd(radius);
    // Centre pairs in the order the coordinates of four positions come: xy zx yz xy zx yz.
    const __m128d xy = _mm_set_pd(centre[1], centre[0]);
    const __m128d zx = _mm_set_pd(centre[0], centre[2]);
    const __m128d yz = _mm_set_pd(centre[2], centre[1]);
    const __m128d pairs[6] = {xy, zx, yz, xy, zx, yz};
    for (std::size_t g = 0; g < groups; ++g) {
        unsigned char* at = bytes + g * 48;
        for (int k = 0; k < 3; ++k) {
            float* slot = reinterpret_cast<float*>(at + 16 * k);
            const __m128 v = _mm_loadu_ps(slot);
            const __m128d low = _mm_div_pd(_mm_sub_pd(_mm_cvtps_pd(v), pairs[2 * k]), r);
            const __m128d high = _mm_div_pd(_mm_sub_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)), pairs[2 * k + 1]), r);
            _mm_storeu_ps(slot, _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high)));
        }
    }
    done = groups * 4;
#endif
    for (std::size_t i = done; i < positions.size(); ++i) {
        for (int axis = 0; axis < 3; ++axis) {
            Vec3& p = positions[i];
            p[axis] = static_cast<float>((static_cast<double>(p[axis]) - centre[axis]) / radius);
        }
    }
}

}  // namespace

Result<void> normalize_model(std::vector<Mesh>& meshes) { return normalize_model(meshes, {}); }

Result<void> normalize_model(std::vector<Mesh>& meshes, std::span<const MeshFacts> facts, CancelCheck cancelled) {
    // Counts positions: a model can be many small meshes or a few large ones.
    CancelCountdown countdown(cancelled, NORMALIZE_CHECK_POSITIONS);
    constexpr double inf = std::numeric_limits<double>::infinity();
    double lo[3] = {inf, inf, inf};
    double hi[3] = {-inf, -inf, -inf};

    // Facts that do not pair up with the meshes one to one cannot be told apart from facts of
    // other meshes: they are not used, and everything is worked out here.
    const bool use_facts = facts.size() == meshes.size();
    // All positions of a mesh are checked before its triangles, and a mesh before the next.
    for (std::size_t m = 0; m < meshes.size(); ++m) {
        const Mesh& mesh = meshes[m];
        if (countdown.stopped(std::max<std::size_t>(1, mesh.positions.size()))) return fail(LOAD_CANCELLED);
        const MeshFacts known = use_facts ? facts[m] : MeshFacts{};
        std::optional<PositionBox> box = known.box ? *known.box : std::nullopt;
        if (!known.box) {
            box = PositionBox::empty();
            if (!fold_positions(mesh.positions, *box)) box.reset();
        }
        if (!box) return fail("The model contains a non-finite position.");
        for (int axis = 0; axis < 3; ++axis) {
            if (box->lo[axis] < lo[axis]) lo[axis] = box->lo[axis];
            if (box->hi[axis] > hi[axis]) hi[axis] = box->hi[axis];
        }
        const bool in_range = known.indices_in_range ? *known.indices_in_range
                                                     : indices_below(mesh.triangles, mesh.positions.size());
        if (!in_range) return fail("A face refers to a missing vertex.");
    }

    const double dx = hi[0] - lo[0];
    const double dy = hi[1] - lo[1];
    const double dz = hi[2] - lo[2];
    const double radius = std::sqrt((dx * dx + dy * dy) + dz * dz) * 0.5;
    if (!std::isfinite(radius) || !(radius > 0.0)) {
        return fail("The model has no drawable surface.");
    }
    const std::array<double, 3> centre{(lo[0] + hi[0]) * 0.5, (lo[1] + hi[1]) * 0.5, (lo[2] + hi[2]) * 0.5};

    // In pieces of whole groups of four, which the vector loop rescales as the plain loop does.
    for (Mesh& mesh : meshes) {
        const std::span<Vec3> positions(mesh.positions);
        for (std::size_t first = 0; first < positions.size(); first += NORMALIZE_CHECK_POSITIONS) {
            const std::size_t n = std::min(NORMALIZE_CHECK_POSITIONS, positions.size() - first);
            if (countdown.stopped(n)) return fail(LOAD_CANCELLED);
            rescale_positions(positions.subspan(first, n), centre, radius);
        }
    }
    return {};
}

void drop_empty_meshes(std::vector<Mesh>& meshes, std::vector<MeshFacts>& facts) {
    if (facts.size() != meshes.size()) {
        // Facts that do not pair up with the meshes are of no use to normalize_model.
        facts.clear();
        drop_empty_meshes(meshes);
        return;
    }
    std::size_t kept = 0;
    for (std::size_t m = 0; m < meshes.size(); ++m) {
        if (meshes[m].triangles.empty()) continue;
        if (kept != m) {
            meshes[kept] = std::move(meshes[m]);
            facts[kept] = facts[m];
        }
        ++kept;
    }
    meshes.resize(kept);
    facts.resize(kept);
}

void drop_empty_meshes(std::vector<Mesh>& meshes) {
    std::erase_if(meshes, [](const Mesh& mesh) { return mesh.triangles.empty(); });
}

}  // namespace kalvix
