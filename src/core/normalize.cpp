// The checks and the normalisation that every importer's meshes go through. The box is kept
// per mesh in f32 and only then folded in f64: widening f32 to f64 is exact and keeps the order,
// so this gives the same box as folding every coordinate in f64. The loops over positions and
// indices are vectorised with SSE2 where it exists; every result, and which message a faulty
// model gets, is the same as with the plain per-coordinate loops.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "core/model.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kalvix {
namespace {

static_assert(sizeof(Vec3) == 3 * sizeof(float) && sizeof(Triangle) == 3 * sizeof(std::uint32_t),
              "positions and triangles are read as flat arrays");

struct Box {
    float lo[3];
    float hi[3];
};

// Folds positions [from, end) into box; false when a coordinate is infinite or NaN.
bool fold_scalar(const std::vector<Vec3>& positions, std::size_t from, Box& box) {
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

// The box of one mesh's positions in f32; false when a coordinate is infinite or NaN.
bool mesh_box(const std::vector<Vec3>& positions, Box& box) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    box = {{inf, inf, inf}, {-inf, -inf, -inf}};
    std::size_t done = 0;
#if defined(__SSE2__)
    // Four positions are three registers: x y z x | y z x y | z x y z.
    const std::size_t groups = positions.size() / 4;
    if (groups > 0) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(positions.data());
        __m128 lo[3] = {_mm_set1_ps(inf), _mm_set1_ps(inf), _mm_set1_ps(inf)};
        __m128 hi[3] = {_mm_set1_ps(-inf), _mm_set1_ps(-inf), _mm_set1_ps(-inf)};
        // v - v is 0 for a finite v and NaN otherwise; OR-ing keeps any NaN bits.
        __m128 odd = _mm_setzero_ps();
        for (std::size_t g = 0; g < groups; ++g) {
            const unsigned char* at = bytes + g * 48;
            for (int r = 0; r < 3; ++r) {
                const __m128 v = _mm_loadu_ps(reinterpret_cast<const float*>(at + 16 * r));
                lo[r] = _mm_min_ps(v, lo[r]);
                hi[r] = _mm_max_ps(v, hi[r]);
                odd = _mm_or_ps(odd, _mm_sub_ps(v, v));
            }
        }
        alignas(16) float bits[4];
        _mm_store_ps(bits, odd);
        for (const float b : bits) {
            if (b != 0.0f) return false;
        }
        alignas(16) float l[3][4];
        alignas(16) float h[3][4];
        for (int r = 0; r < 3; ++r) {
            _mm_store_ps(l[r], lo[r]);
            _mm_store_ps(h[r], hi[r]);
        }
        // Lane k of register r holds axis (4r + k) mod 3. Where +0 and -0 both occur, a lane
        // may keep another zero than the first one in order; no result depends on it. The sign
        // of a zero extreme reaches the centre only on an axis that is all zeros, and then the
        // lanes of the first position come first here, each holding that position's zero.
        for (int r = 0; r < 3; ++r) {
            for (int k = 0; k < 4; ++k) {
                const int axis = (4 * r + k) % 3;
                if (l[r][k] < box.lo[axis]) box.lo[axis] = l[r][k];
                if (h[r][k] > box.hi[axis]) box.hi[axis] = h[r][k];
            }
        }
        done = groups * 4;
    }
#endif
    return fold_scalar(positions, done, box);
}

// True when every index is below count.
bool indices_below(const std::vector<Triangle>& triangles, std::size_t count) {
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
    __m128i over0 = _mm_setzero_si128();
    __m128i over1 = _mm_setzero_si128();
    for (; done + 8 <= n; done += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 4 * done));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 4 * done + 16));
        over0 = _mm_or_si128(over0, _mm_cmpgt_epi32(_mm_xor_si128(a, flip), limit));
        over1 = _mm_or_si128(over1, _mm_cmpgt_epi32(_mm_xor_si128(b, flip), limit));
    }
    if (_mm_movemask_epi8(_mm_or_si128(over0, over1)) != 0) return false;
#endif
    for (; done < n; ++done) {
        std::uint32_t index;
        std::memcpy(&index, bytes + 4 * done, 4);
        if (index > last) return false;
    }
    return true;
}

// Every coordinate v becomes the f32 nearest to (f64(v) - centre) / radius.
void rewrite(std::vector<Vec3>& positions, const double centre[3], double radius) {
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

Result<void> normalize_model(std::vector<Mesh>& meshes) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    double lo[3] = {inf, inf, inf};
    double hi[3] = {-inf, -inf, -inf};

    // All positions of a mesh are checked before its triangles, and a mesh before the next.
    for (const Mesh& mesh : meshes) {
        Box box;
        if (!mesh_box(mesh.positions, box)) return fail("The model contains a non-finite position.");
        for (int axis = 0; axis < 3; ++axis) {
            if (box.lo[axis] < lo[axis]) lo[axis] = box.lo[axis];
            if (box.hi[axis] > hi[axis]) hi[axis] = box.hi[axis];
        }
        if (!indices_below(mesh.triangles, mesh.positions.size())) {
            return fail("A face refers to a missing vertex.");
        }
    }

    const double dx = hi[0] - lo[0];
    const double dy = hi[1] - lo[1];
    const double dz = hi[2] - lo[2];
    const double radius = std::sqrt((dx * dx + dy * dy) + dz * dz) * 0.5;
    if (!std::isfinite(radius) || !(radius > 0.0)) {
        return fail("The model has no drawable surface.");
    }
    const double centre[3] = {(lo[0] + hi[0]) * 0.5, (lo[1] + hi[1]) * 0.5, (lo[2] + hi[2]) * 0.5};

    for (Mesh& mesh : meshes) rewrite(mesh.positions, centre, radius);
    return {};
}

}  // namespace kalvix
