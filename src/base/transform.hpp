#pragma once
// 4 x 4 single-precision matrices stored column by column (the fourth column holds the
// translation) and the few operations the scene walk and the studio's posing share. Every
// operation rounds each product and sum to f32 in the order written here, so that two callers
// computing the same transform get the same bits.
#include <array>
#include <span>
#include <vector>

namespace kalvix {

using Vec2 = std::array<float, 2>;
using Vec3 = std::array<float, 3>;
using Vec4 = std::array<float, 4>;
// m[c] is column c.
using Mat4 = std::array<Vec4, 4>;
// Quaternion x, y, z, w.
using Quat = std::array<float, 4>;

inline constexpr Mat4 IDENTITY_MATRIX{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// Column-major matrix from 16 numbers in glTF order.
Mat4 matrix_from_columns(std::span<const float, 16> values);

// The rotation matrix of a quaternion, as its three columns (three rows each).
using Rotation3 = std::array<Vec3, 3>;

// T x R x S from the columns of R: column c is scale[c] times R's column c, with 0 below it.
Mat4 trs_matrix(const Vec3& translation, const Rotation3& rotation, const Vec3& scale);

// T x R x S of a node as a file gives it, the quaternion used as given, without normalising; the
// diagonal is 1 - 2y² - 2z² and its siblings, summed left to right. (Clip sampling rebuilds its
// animated nodes with sums grouped differently; see the scene.)
Mat4 compose_trs(const Vec3& translation, const Quat& rotation, const Vec3& scale);

// parent x local.
Mat4 multiply(const Mat4& parent, const Mat4& local);

// The point (x, y, z, 1) through m, keeping x, y and z; no division by w.
inline Vec3 transform_point(const Mat4& m, const Vec3& p) {
    Vec3 out;
    for (int r = 0; r < 3; ++r) {
        out[r] = ((p[0] * m[0][r] + p[1] * m[1][r]) + p[2] * m[2][r]) + m[3][r];
    }
    return out;
}

// Every point through m, in place; the identity leaves every bit as it is.
std::vector<Vec3> transform_positions(std::vector<Vec3> positions, const Mat4& m);

}  // namespace kalvix
