#pragma once
// Node matrices T·R·S written out term by term, in the two orders of summation the project uses,
// so that tests hold the composing functions to their formulas instead of to themselves. Every
// expression is evaluated left to right in f32; the two differ only in how the diagonal is summed.
// 2y² is written (2·y)·y: doubling is exact, and where y·y underflows the 1 beside it absorbs
// the difference, so it gives the bits of 2·(y·y).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <vector>

#include "base/transform.hpp"

namespace kalvix::testing {

// A node's matrix as the file gives it (rest matrices, the import's node transforms): the
// diagonal is 1 - 2y² - 2z² and its siblings.
inline Mat4 file_trs_by_hand(const Vec3& t, const Quat& q, const Vec3& s) {
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    Mat4 m;
    m[0] = {s[0] * (1.0f - 2.0f * y * y - 2.0f * z * z), s[0] * (2.0f * x * y + 2.0f * z * w),
            s[0] * (2.0f * x * z - 2.0f * y * w), s[0] * 0.0f};
    m[1] = {s[1] * (2.0f * x * y - 2.0f * z * w), s[1] * (1.0f - 2.0f * x * x - 2.0f * z * z),
            s[1] * (2.0f * y * z + 2.0f * x * w), s[1] * 0.0f};
    m[2] = {s[2] * (2.0f * x * z + 2.0f * y * w), s[2] * (2.0f * y * z - 2.0f * x * w),
            s[2] * (1.0f - 2.0f * x * x - 2.0f * y * y), s[2] * 0.0f};
    m[3] = {t[0], t[1], t[2], 1.0f};
    return m;
}

// A node's matrix rebuilt while a clip is sampled: the diagonal is 1 - (2z² + 2y²) and its
// siblings.
inline Mat4 sampled_trs_by_hand(const Vec3& t, const Quat& q, const Vec3& s) {
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    Mat4 m;
    m[0] = {s[0] * (1.0f - (2.0f * z * z + 2.0f * y * y)), s[0] * (2.0f * x * y + 2.0f * z * w),
            s[0] * (2.0f * x * z - 2.0f * y * w), s[0] * 0.0f};
    m[1] = {s[1] * (2.0f * x * y - 2.0f * z * w), s[1] * (1.0f - (2.0f * x * x + 2.0f * z * z)),
            s[1] * (2.0f * y * z + 2.0f * x * w), s[1] * 0.0f};
    m[2] = {s[2] * (2.0f * x * z + 2.0f * y * w), s[2] * (2.0f * y * z - 2.0f * x * w),
            s[2] * (1.0f - (2.0f * x * x + 2.0f * y * y)), s[2] * 0.0f};
    m[3] = {t[0], t[1], t[2], 1.0f};
    return m;
}

// A rotation whose file and sampled matrices differ in the last bit of the first diagonal value:
// (1 - 0.5) - 0.08 gives 0.419999987, 1 - (0.08 + 0.5) gives 0.420000017.
inline constexpr Quat SPLIT_ROTATION{0.3f, -0.5f, 0.2f, 0.78f};

// Equal as floats, with the first entry that differs printed in full (last-bit differences are
// what these tests look for).
inline ::testing::AssertionResult same_matrix(const Mat4& got, const Mat4& want) {
    for (std::size_t c = 0; c < 4; ++c) {
        for (std::size_t r = 0; r < 4; ++r) {
            if (got[c][r] == want[c][r]) continue;
            std::ostringstream text;
            text.precision(9);
            text << "column " << c << " row " << r << ": " << got[c][r] << " instead of " << want[c][r];
            return ::testing::AssertionFailure() << text.str();
        }
    }
    return ::testing::AssertionSuccess();
}

struct TrsParts {
    Vec3 translation;
    Quat rotation;
    Vec3 scale;
};

// The split rotation, an unnormalised and a mirrored case, then random parts: every other
// rotation scaled to unit length, as clips and most files store them.
inline std::vector<TrsParts> trs_cases(unsigned seed) {
    std::vector<TrsParts> cases{{{1, 2, 3}, SPLIT_ROTATION, {1, 1, 1}},
                                {{0, 0, 0}, {0, 0, 1, 1}, {2, -3, 0.5f}},
                                {{-4, 0.25f, 1e6f}, {0.1f, 0.7f, -0.7f, 0.1f}, {-1, 1, 1}}};
    std::mt19937 random(seed);
    std::normal_distribution<float> normal;
    const auto triple = [&] { return Vec3{normal(random), normal(random), normal(random)}; };
    for (int k = 0; k < 500; ++k) {
        Quat q{normal(random), normal(random), normal(random), normal(random)};
        if (k % 2 == 0) {
            const float length = std::sqrt(((q[0] * q[0] + q[1] * q[1]) + q[2] * q[2]) + q[3] * q[3]);
            for (float& c : q) c /= length;
        }
        const Vec3 t = triple();
        cases.push_back({t, q, triple()});
    }
    return cases;
}

}  // namespace kalvix::testing
