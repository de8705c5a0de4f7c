#include "base/transform.hpp"

namespace kalvix {

Mat4 matrix_from_columns(std::span<const float, 16> values) {
    Mat4 m;
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) m[c][r] = values[static_cast<std::size_t>(c * 4 + r)];
    }
    return m;
}

Mat4 trs_matrix(const Vec3& t, const Rotation3& rotation, const Vec3& s) {
    Mat4 m;
    for (std::size_t c = 0; c < 3; ++c) {
        for (std::size_t r = 0; r < 3; ++r) m[c][r] = s[c] * rotation[c][r];
        m[c][3] = s[c] * 0.0f;
    }
    m[3] = {t[0], t[1], t[2], 1.0f};
    return m;
}

Mat4 compose_trs(const Vec3& t, const Quat& q, const Vec3& s) {
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    return trs_matrix(t,
                      {{{1.0f - 2.0f * y * y - 2.0f * z * z, 2.0f * x * y + 2.0f * z * w, 2.0f * x * z - 2.0f * y * w},
                        {2.0f * x * y - 2.0f * z * w, 1.0f - 2.0f * x * x - 2.0f * z * z, 2.0f * y * z + 2.0f * x * w},
                        {2.0f * x * z + 2.0f * y * w, 2.0f * y * z - 2.0f * x * w, 1.0f - 2.0f * x * x - 2.0f * y * y}}},
                      s);
}

Mat4 multiply(const Mat4& p, const Mat4& l) {
    Mat4 out;
    for (int j = 0; j < 4; ++j) {
        const Vec4& c = l[j];
        for (int r = 0; r < 4; ++r) {
            out[j][r] = ((c[0] * p[0][r] + c[1] * p[1][r]) + c[2] * p[2][r]) + c[3] * p[3][r];
        }
    }
    return out;
}

std::vector<Vec3> transform_positions(std::vector<Vec3> positions, const Mat4& m) {
    // The identity keeps finite values as they are, bit for bit, so it is skipped. Through the
    // sums a -0 would become +0 and a non-finite component would spread to the others; such a
    // position is refused either way.
    if (m == IDENTITY_MATRIX) return positions;
    for (Vec3& p : positions) p = transform_point(m, p);
    return positions;
}

}  // namespace kalvix
