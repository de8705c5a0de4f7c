#pragma once
// Four f32 lanes with one rounding per lane and operation, as the plain per-component loop does:
// SSE2 where it exists, that loop elsewhere. Sums across lanes are left to the callers, who give
// their order.
#include "base/transform.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kalvix::lanes {

#if defined(__SSE2__)

struct F4 {
    __m128 v;
};

inline F4 load(const Vec4& a) { return {_mm_loadu_ps(a.data())}; }
inline F4 splat(float x) { return {_mm_set1_ps(x)}; }
inline Vec4 store(F4 a) {
    Vec4 out;
    _mm_storeu_ps(out.data(), a.v);
    return out;
}
inline F4 operator+(F4 a, F4 b) { return {_mm_add_ps(a.v, b.v)}; }
inline F4 operator-(F4 a, F4 b) { return {_mm_sub_ps(a.v, b.v)}; }
inline F4 operator*(F4 a, F4 b) { return {_mm_mul_ps(a.v, b.v)}; }
inline F4 operator/(F4 a, F4 b) { return {_mm_div_ps(a.v, b.v)}; }

#else

struct F4 {
    Vec4 v;
};

inline F4 load(const Vec4& a) { return {a}; }
inline F4 splat(float x) { return {{x, x, x, x}}; }
inline Vec4 store(F4 a) { return a.v; }
template <class Op>
F4 each(F4 a, F4 b, Op op) {
    F4 out;
    for (int i = 0; i < 4; ++i) out.v[i] = op(a.v[i], b.v[i]);
    return out;
}
inline F4 operator+(F4 a, F4 b) { return each(a, b, [](float x, float y) { return x + y; }); }
inline F4 operator-(F4 a, F4 b) { return each(a, b, [](float x, float y) { return x - y; }); }
inline F4 operator*(F4 a, F4 b) { return each(a, b, [](float x, float y) { return x * y; }); }
inline F4 operator/(F4 a, F4 b) { return each(a, b, [](float x, float y) { return x / y; }); }

#endif

}  // namespace kalvix::lanes
