#include "render/render_internal.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#define KALVIX_SSE2 1
#else
#define KALVIX_SSE2 0
#endif

#include "base/numeric.hpp"

namespace kalvix {
namespace {

constexpr float VIEW_SCALE = 0.43f;
constexpr float MIN_DOUBLED_AREA = 0.001f;
constexpr float DIFFUSE = 0.72f;
constexpr float AMBIENT = 0.28f;
constexpr float HALF = 0.5f;
constexpr float BYTE_SCALE = 255.0f;
constexpr float INF = std::numeric_limits<float>::infinity();

using ScreenVertex = std::array<float, 3>;

// Clamp to [0, 1]; a NaN passes through so that it can end as a 0 channel.
inline float clamp_unit(float value) {
    if (value < 0.0f) return 0.0f;
    if (value > 1.0f) return 1.0f;
    return value;
}

inline std::uint32_t channel(float value, float shade) {
    return saturating_cast<std::uint32_t>((clamp_unit(value) * shade) * BYTE_SCALE);
}

// ---------------------------------------------------------------- texture sampling

// Same result as std::fmod(value, divisor) for the divisors 1 and 2, without a library call:
// both the halving and the subtraction are exact here, and a zero takes the dividend's sign.
inline float truncated_remainder(float value, float divisor) {
    const float quotient = std::trunc(value / divisor);
    const float rest = value - quotient * divisor;
    return rest == 0.0f ? std::copysign(0.0f, value) : rest;
}

inline float wrap(float value, std::uint8_t code) {
    if (code == WRAP_CLAMP_TO_EDGE) return clamp_unit(value);
    if (code == WRAP_MIRRORED_REPEAT) {
        float m = truncated_remainder(value, 2.0f);
        if (m < 0.0f) m = m + 2.0f;
        return 1.0f - std::fabs(m - 1.0f);
    }
    // Repeat, and the fallback for a code no loader stores: the result stays within [0, 1].
    float r = truncated_remainder(value, 1.0f);
    if (r < 0.0f) r = r + 1.0f;
    return r;
}

inline std::uint32_t wrap_texel(std::int64_t index, std::uint32_t size, std::uint8_t code) {
    if (index >= 0 && index < static_cast<std::int64_t>(size)) return static_cast<std::uint32_t>(index);
    if (size == 0) return 0;
    if (code == WRAP_CLAMP_TO_EDGE || code == WRAP_MIRRORED_REPEAT) {
        return index < 0 ? 0 : size - 1;
    }
    const std::int64_t rest = index % static_cast<std::int64_t>(size);
    return static_cast<std::uint32_t>(rest < 0 ? rest + static_cast<std::int64_t>(size) : rest);
}

inline float to_display(const SrgbTables& tables, float value) {
    const float scaled = clamp_unit(value) * 4096.0f;
    if (!(scaled >= 0.0f)) return tables.to_srgb[0];
    // Round half away from zero; the fractional part is exact. No branch: it is a coin toss.
    const auto whole = static_cast<std::uint32_t>(scaled);
    return tables.to_srgb[whole + static_cast<std::uint32_t>(scaled - static_cast<float>(whole) >= 0.5f)];
}

// Everything texture_color needs, gathered once per mesh.
struct Sampler {
    const SrgbTables* tables;
    const std::uint8_t* rgba;
    std::uint32_t width;
    std::uint32_t height;
    float float_width;
    float float_height;
    Vec3 factor;
    bool nearest;
    std::uint8_t wrap_s;
    std::uint8_t wrap_t;
};

inline Sampler make_sampler(const MeshTexture& texture, const TextureImage& image, const SrgbTables& tables) {
    return Sampler{&tables,
                   image.rgba.data(),
                   image.width,
                   image.height,
                   static_cast<float>(image.width),
                   static_cast<float>(image.height),
                   texture.factor,
                   texture.nearest,
                   texture.wrap_s,
                   texture.wrap_t};
}

inline const std::uint8_t* texel(const Sampler& s, std::uint32_t column, std::uint32_t row) {
    return s.rgba + (static_cast<std::size_t>(row) * s.width + column) * 4;
}

inline std::uint32_t sample(const Sampler& s, const Vec2& ta, const Vec2& tb, const Vec2& tc, float w0, float w1,
                            float w2, float shade) {
    const float u = (w0 * ta[0] + w1 * tb[0]) + w2 * tc[0];
    const float v = (w0 * ta[1] + w1 * tb[1]) + w2 * tc[1];
    const float fu = wrap(u, s.wrap_s) * s.float_width;
    const float fv = wrap(v, s.wrap_t) * s.float_height;
    const auto& to_linear = s.tables->to_linear;
    float value[3];
    if (s.nearest) {
        const std::uint32_t column = std::min(saturating_cast<std::uint32_t>(fu), s.width - 1);
        const std::uint32_t row = std::min(saturating_cast<std::uint32_t>(fv), s.height - 1);
        const std::uint8_t* t = texel(s, column, row);
        for (int c = 0; c < 3; ++c) value[c] = to_linear[t[c]];
    } else {
        const float gx = fu - HALF;
        const float floor_x = std::floor(gx);
        const std::int64_t x0 = saturating_cast<std::int64_t>(floor_x);
        const float fx = gx - floor_x;
        const float gy = fv - HALF;
        const float floor_y = std::floor(gy);
        const std::int64_t y0 = saturating_cast<std::int64_t>(floor_y);
        const float fy = gy - floor_y;
        const std::uint32_t c0 = wrap_texel(x0, s.width, s.wrap_s);
        const std::uint32_t c1 = wrap_texel(x0 + 1, s.width, s.wrap_s);
        const std::uint32_t r0 = wrap_texel(y0, s.height, s.wrap_t);
        const std::uint32_t r1 = wrap_texel(y0 + 1, s.height, s.wrap_t);
        const std::uint8_t* t00 = texel(s, c0, r0);
        const std::uint8_t* t01 = texel(s, c1, r0);
        const std::uint8_t* t10 = texel(s, c0, r1);
        const std::uint8_t* t11 = texel(s, c1, r1);
        for (int c = 0; c < 3; ++c) {
            const float l00 = to_linear[t00[c]];
            const float l01 = to_linear[t01[c]];
            const float l10 = to_linear[t10[c]];
            const float l11 = to_linear[t11[c]];
            const float top = l00 + (l01 - l00) * fx;
            const float bottom = l10 + (l11 - l10) * fx;
            value[c] = top + (bottom - top) * fy;
        }
    }
    std::uint32_t pixel = 0;
    for (int c = 0; c < 3; ++c) {
        const float display = to_display(*s.tables, value[c] * s.factor[c]);
        pixel = (pixel << 8) | channel(display, shade);
    }
    return pixel;
}

SrgbTables build_tables() {
    SrgbTables tables{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        const float c = static_cast<float>(i) / 255.0f;
        tables.to_linear[i] = c > 0.04045f ? std::pow((c + 0.055f) / 1.055f, 2.4f) : c / 12.92f;
    }
    for (std::uint32_t i = 0; i <= 4096; ++i) {
        const float x = std::min(1.0f, static_cast<float>(i) * 0x1p-12f);
        tables.to_srgb[i] = x <= 0.0031308f ? x * 12.92f : std::pow(x, 0.41666666f) * 1.055f - 0.055f;
    }
    return tables;
}

// A texture the renderer can read without going out of bounds; anything else draws flat.
bool usable_texture(const Mesh& mesh) {
    if (!mesh.texture) return false;
    const MeshTexture& texture = *mesh.texture;
    const TextureImage* image = texture.image.get();
    return image != nullptr && image->width > 0 && image->height > 0 &&
           image->rgba.size() / 4 / image->width >= image->height && texture.uvs.size() >= mesh.positions.size();
}

// ---------------------------------------------------------------- rasteriser

// Coverage uses one edge function per edge, evaluated with the edge's endpoints in an order that
// does not depend on the triangle (smaller y first, then smaller x), so that two triangles
// sharing the edge compute it to the same bits and a pixel centre on it cannot fall through
// both. Reversing the endpoints and flipping the function back to the triangle's order both
// negate the differences exactly, so they cancel; the differences then take the sign of the
// area, which makes "inside or on the edge" a value >= 0 for every triangle.
struct EdgeFunction {
    float origin_x;
    float origin_y;
    float dx;
    float dy;
};

inline float with_sign_of(float value, std::uint32_t sign_bit) {
    return std::bit_cast<float>(std::bit_cast<std::uint32_t>(value) ^ sign_bit);
}

inline EdgeFunction edge_function(const ScreenVertex& p, const ScreenVertex& q, std::uint32_t area_sign) {
    const bool forward = p[1] < q[1] || (p[1] == q[1] && p[0] <= q[0]);
    return EdgeFunction{forward ? p[0] : q[0], forward ? p[1] : q[1], with_sign_of(q[0] - p[0], area_sign),
                        with_sign_of(q[1] - p[1], area_sign)};
}

// The box limits as integers, equal to max(floor(v), 0) and min(ceil(v), limit) converted with
// truncation and saturation (limit is a whole number): truncation is floor for v >= 0, and
// ceil commutes with clamping to whole numbers.
inline std::int64_t box_start(float v) { return static_cast<std::int64_t>(std::min(std::max(v, 0.0f), 0x1p32f)); }

inline std::int64_t box_end(float v, float limit) {
    const float clamped = std::min(std::max(v, 0.0f), limit);
    const auto whole = static_cast<std::int64_t>(clamped);
    return whole + (static_cast<float>(whole) < clamped ? 1 : 0);
}

// What the pixels of one triangle share.
struct Raster {
    const ScreenVertex* a;
    const ScreenVertex* b;
    const ScreenVertex* c;
    const Triangle* corners;
    float d;
    std::uint32_t x0, x1, y0, y1;
};

inline float triangle_shade(const Raster& r, float pixel_scale) {
    const ScreenVertex& a = *r.a;
    const ScreenVertex& b = *r.b;
    const ScreenVertex& c = *r.c;
    const float e1x = b[0] - a[0];
    const float e1y = b[1] - a[1];
    const float e1z = (b[2] - a[2]) * pixel_scale;
    const float e2x = c[0] - a[0];
    const float e2y = c[1] - a[1];
    const float e2z = (c[2] - a[2]) * pixel_scale;
    const float nx = e1y * e2z - e1z * e2y;
    const float ny = e1z * e2x - e1x * e2z;
    const float nz = e1x * e2y - e1y * e2x;
    const float dot = (nx * LIGHT_DIRECTION[0] + ny * LIGHT_DIRECTION[1]) + nz * LIGHT_DIRECTION[2];
    const float length = std::sqrt((nx * nx + ny * ny) + nz * nz);
    return std::fabs(dot / length) * DIFFUSE + AMBIENT;
}

struct Target {
    float* depth;
    std::uint32_t* pixels;
    std::uint32_t width;
    std::uint32_t height;
    bool vector;  // sizes up to 2^24: the vector paths may run
};

// Flat colour of an untextured mesh, found once per triangle and only when a pixel needs it.
struct FlatShader {
    static constexpr bool flat = true;
    Vec3 color;
    float pixel_scale;
    std::uint32_t rgb = 0;
    bool ready = false;

    void begin() { ready = false; }
    std::uint32_t colour(const Raster& r) {
        if (!ready) {
            const float shade = triangle_shade(r, pixel_scale);
            rgb = channel(color[0], shade) << 16 | channel(color[1], shade) << 8 | channel(color[2], shade);
            ready = true;
        }
        return rgb;
    }
    std::uint32_t pixel(const Raster& r, float, float, float) { return colour(r); }
};

struct TextureShader {
    static constexpr bool flat = false;
    Sampler sampler;
    const Vec2* uvs;
    float pixel_scale;
    Vec2 ta{}, tb{}, tc{};
    float shade = 0.0f;
    bool ready = false;

    void begin() { ready = false; }
    std::uint32_t pixel(const Raster& r, float w0, float w1, float w2) {
        if (!ready) {
            shade = triangle_shade(r, pixel_scale);
            ta = uvs[(*r.corners)[0]];
            tb = uvs[(*r.corners)[1]];
            tc = uvs[(*r.corners)[2]];
            ready = true;
        }
        return sample(sampler, ta, tb, tc, w0, w1, w2, shade);
    }
};

// The weights, the depth test and the colour of one covered pixel.
template <class Shader>
inline void plot(const Raster& r, const Target& target, Shader& shader, std::uint32_t x, std::uint32_t y) {
    const ScreenVertex& a = *r.a;
    const ScreenVertex& b = *r.b;
    const ScreenVertex& c = *r.c;
    const float px = static_cast<float>(x) + HALF;
    const float py = static_cast<float>(y) + HALF;
    const float w0 = ((px - b[0]) * (c[1] - b[1]) - (py - b[1]) * (c[0] - b[0])) / r.d;
    const float w1 = ((px - c[0]) * (a[1] - c[1]) - (py - c[1]) * (a[0] - c[0])) / r.d;
    const float w2 = (1.0f - w0) - w1;
    const float z = (w0 * a[2] + w1 * b[2]) + w2 * c[2];
    const std::size_t i = static_cast<std::size_t>(y) * target.width + x;
    if (!(target.depth[i] > z)) return;
    target.depth[i] = z;
    target.pixels[i] = shader.pixel(r, w0, w1, w2);
}

// One pixel at a time, with the row parts of the edge functions hoisted.
template <class Shader>
void draw_scalar(const Raster& r, const Target& target, Shader& shader) {
    const std::uint32_t area_sign = std::bit_cast<std::uint32_t>(r.d) & 0x80000000u;
    const EdgeFunction e0 = edge_function(*r.b, *r.c, area_sign);
    const EdgeFunction e1 = edge_function(*r.c, *r.a, area_sign);
    const EdgeFunction e2 = edge_function(*r.a, *r.b, area_sign);
    for (std::uint32_t y = r.y0; y <= r.y1; ++y) {
        const float py = static_cast<float>(y) + HALF;
        const float r0 = (py - e0.origin_y) * e0.dx;
        const float r1 = (py - e1.origin_y) * e1.dx;
        const float r2 = (py - e2.origin_y) * e2.dx;
        for (std::uint32_t x = r.x0; x <= r.x1; ++x) {
            const float px = static_cast<float>(x) + HALF;
            if ((px - e0.origin_x) * e0.dy - r0 >= 0.0f && (px - e1.origin_x) * e1.dy - r1 >= 0.0f &&
                (px - e2.origin_x) * e2.dy - r2 >= 0.0f)
                plot(r, target, shader, x, y);
        }
    }
}

#if KALVIX_SSE2
// Vector paths. Every lane does exactly the operations of the scalar formulation: SSE arithmetic
// is IEEE single precision with the same rounding, and nothing is fused or reordered.

inline __m128 load_xy(const ScreenVertex& v) {
    double xy;
    std::memcpy(&xy, v.data(), sizeof xy);
    return _mm_castpd_ps(_mm_set_sd(xy));
}

inline __m128 select(__m128 mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }

// The three edge functions side by side: lanes B-C, C-A, A-B, and a fourth that is always 0.
struct EdgeVectors {
    __m128 origin_x, origin_y, dx, dy;
};

template <int Lane>
inline __m128 broadcast(__m128 v) {
    return _mm_shuffle_ps(v, v, Lane * 0x55);
}

// Bits 4 * row + column of the pixels of a box up to 4 x 4, indexed [width][height].
constexpr std::array<std::array<std::uint16_t, 5>, 5> BOX_MASKS = [] {
    std::array<std::array<std::uint16_t, 5>, 5> masks{};
    for (int width = 1; width <= 4; ++width)
        for (int height = 1; height <= 4; ++height)
            for (int row = 0; row < height; ++row)
                masks[width][height] |= static_cast<std::uint16_t>(((1 << width) - 1) << (4 * row));
    return masks;
}();

// Lanes are the box's four columns; the result has the covered lanes of one row at 4 * Row.
template <int Row>
inline std::uint32_t covered_row(const __m128 (&columns)[3], const __m128 (&rows)[3]) {
    const __m128 zero = _mm_setzero_ps();
    __m128 inside = _mm_cmpge_ps(_mm_sub_ps(columns[0], broadcast<Row>(rows[0])), zero);
    inside = _mm_and_ps(inside, _mm_cmpge_ps(_mm_sub_ps(columns[1], broadcast<Row>(rows[1])), zero));
    inside = _mm_and_ps(inside, _mm_cmpge_ps(_mm_sub_ps(columns[2], broadcast<Row>(rows[2])), zero));
    return static_cast<std::uint32_t>(_mm_movemask_ps(inside)) << (4 * Row);
}

// Small triangles, whose box is at most 4 x 4 (almost all of a detailed model): the column part
// (px - origin x) * dy of every edge function for the four columns at once, the row part
// (py - origin y) * dx for four rows at once, and one vector of differences per row. Rows and
// columns beyond the box are worked out too, and dropped.
template <class Shader>
void draw_small_box(const Raster& r, const EdgeVectors& e, __m128i start, const Target& target, Shader& shader) {
    const __m128 half = _mm_set1_ps(HALF);
    const __m128i steps = _mm_setr_epi32(0, 1, 2, 3);
    const __m128 px = _mm_add_ps(_mm_cvtepi32_ps(_mm_add_epi32(_mm_shuffle_epi32(start, 0x00), steps)), half);
    const __m128 py = _mm_add_ps(_mm_cvtepi32_ps(_mm_add_epi32(_mm_shuffle_epi32(start, 0x55), steps)), half);
    const __m128 columns[3] = {_mm_mul_ps(_mm_sub_ps(px, broadcast<0>(e.origin_x)), broadcast<0>(e.dy)),
                               _mm_mul_ps(_mm_sub_ps(px, broadcast<1>(e.origin_x)), broadcast<1>(e.dy)),
                               _mm_mul_ps(_mm_sub_ps(px, broadcast<2>(e.origin_x)), broadcast<2>(e.dy))};
    const __m128 rows[3] = {_mm_mul_ps(_mm_sub_ps(py, broadcast<0>(e.origin_y)), broadcast<0>(e.dx)),
                            _mm_mul_ps(_mm_sub_ps(py, broadcast<1>(e.origin_y)), broadcast<1>(e.dx)),
                            _mm_mul_ps(_mm_sub_ps(py, broadcast<2>(e.origin_y)), broadcast<2>(e.dx))};
    const std::uint32_t height = r.y1 - r.y0 + 1;
    // Three rows cost less than guessing between two and three.
    std::uint32_t covered = covered_row<0>(columns, rows) | covered_row<1>(columns, rows) | covered_row<2>(columns, rows);
    if (height > 3) covered |= covered_row<3>(columns, rows);
    covered &= BOX_MASKS[r.x1 - r.x0 + 1][height];
    while (covered != 0) {
        const auto index = static_cast<std::uint32_t>(std::countr_zero(covered));
        covered &= covered - 1;
        plot(r, target, shader, r.x0 + (index & 3), r.y0 + (index >> 2));
    }
}

// Larger triangles: row by row, four neighbouring pixels in the lanes, with the weights and
// the depth test done in the lanes too.
template <class Shader>
void draw_rows(const Raster& r, const EdgeVectors& e, const Target& target, Shader& shader) {
    const __m128 ox[3] = {_mm_shuffle_ps(e.origin_x, e.origin_x, 0x00), _mm_shuffle_ps(e.origin_x, e.origin_x, 0x55),
                          _mm_shuffle_ps(e.origin_x, e.origin_x, 0xAA)};
    const __m128 oy[3] = {_mm_shuffle_ps(e.origin_y, e.origin_y, 0x00), _mm_shuffle_ps(e.origin_y, e.origin_y, 0x55),
                          _mm_shuffle_ps(e.origin_y, e.origin_y, 0xAA)};
    const __m128 dx[3] = {_mm_shuffle_ps(e.dx, e.dx, 0x00), _mm_shuffle_ps(e.dx, e.dx, 0x55),
                          _mm_shuffle_ps(e.dx, e.dx, 0xAA)};
    const __m128 dy[3] = {_mm_shuffle_ps(e.dy, e.dy, 0x00), _mm_shuffle_ps(e.dy, e.dy, 0x55),
                          _mm_shuffle_ps(e.dy, e.dy, 0xAA)};
    const ScreenVertex& a = *r.a;
    const ScreenVertex& b = *r.b;
    const ScreenVertex& c = *r.c;
    const __m128 zero = _mm_setzero_ps();
    const __m128 half = _mm_set1_ps(HALF);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 d = _mm_set1_ps(r.d);
    const __m128 bx = _mm_set1_ps(b[0]);
    const __m128 by = _mm_set1_ps(b[1]);
    const __m128 cx = _mm_set1_ps(c[0]);
    const __m128 cy = _mm_set1_ps(c[1]);
    const __m128 az = _mm_set1_ps(a[2]);
    const __m128 bz = _mm_set1_ps(b[2]);
    const __m128 cz = _mm_set1_ps(c[2]);
    const __m128 w0_dy = _mm_set1_ps(c[1] - b[1]);
    const __m128 w0_dx = _mm_set1_ps(c[0] - b[0]);
    const __m128 w1_dy = _mm_set1_ps(a[1] - c[1]);
    const __m128 w1_dx = _mm_set1_ps(a[0] - c[0]);
    const __m128i steps = _mm_setr_epi32(0, 1, 2, 3);
    const __m128i lane_bits = _mm_setr_epi32(1, 2, 4, 8);
    for (std::uint32_t y = r.y0; y <= r.y1; ++y) {
        const __m128 py = _mm_set1_ps(static_cast<float>(y) + HALF);
        const __m128 rows[3] = {_mm_mul_ps(_mm_sub_ps(py, oy[0]), dx[0]), _mm_mul_ps(_mm_sub_ps(py, oy[1]), dx[1]),
                                _mm_mul_ps(_mm_sub_ps(py, oy[2]), dx[2])};
        const __m128 q0 = _mm_mul_ps(_mm_sub_ps(py, by), w0_dx);
        const __m128 q1 = _mm_mul_ps(_mm_sub_ps(py, cy), w1_dx);
        const std::size_t row = static_cast<std::size_t>(y) * target.width;
        for (std::uint32_t x = r.x0; x <= r.x1; x += 4) {
            const __m128 px =
                _mm_add_ps(_mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(static_cast<std::int32_t>(x)), steps)), half);
            __m128 inside = _mm_castsi128_ps(_mm_set1_epi32(-1));
            for (int k = 0; k < 3; ++k)
                inside = _mm_and_ps(inside,
                                    _mm_cmpge_ps(_mm_sub_ps(_mm_mul_ps(_mm_sub_ps(px, ox[k]), dy[k]), rows[k]), zero));
            int bits = _mm_movemask_ps(inside);
            if (r.x1 - x < 3) bits &= (1 << (r.x1 - x + 1)) - 1;
            if (bits == 0) continue;
            if (target.width - x < 4) {  // the last lanes would leave the buffer
                for (; bits != 0; bits &= bits - 1)
                    plot(r, target, shader, x + static_cast<std::uint32_t>(std::countr_zero(static_cast<unsigned>(bits))),
                         y);
                continue;
            }
            const __m128 w0 = _mm_div_ps(_mm_sub_ps(_mm_mul_ps(_mm_sub_ps(px, bx), w0_dy), q0), d);
            const __m128 w1 = _mm_div_ps(_mm_sub_ps(_mm_mul_ps(_mm_sub_ps(px, cx), w1_dy), q1), d);
            const __m128 w2 = _mm_sub_ps(_mm_sub_ps(one, w0), w1);
            const __m128 z = _mm_add_ps(_mm_add_ps(_mm_mul_ps(w0, az), _mm_mul_ps(w1, bz)), _mm_mul_ps(w2, cz));
            float* depth = target.depth + row + x;
            const __m128 before = _mm_loadu_ps(depth);
            int drawn = _mm_movemask_ps(_mm_cmpgt_ps(before, z)) & bits;
            if (drawn == 0) continue;
            const __m128 mask = _mm_castsi128_ps(
                _mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(drawn), lane_bits), lane_bits));
            _mm_storeu_ps(depth, select(mask, z, before));
            std::uint32_t* pixels = target.pixels + row + x;
            if constexpr (Shader::flat) {
                const __m128 colour = _mm_castsi128_ps(_mm_set1_epi32(static_cast<std::int32_t>(shader.colour(r))));
                const __m128 old = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels)));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), _mm_castps_si128(select(mask, colour, old)));
            } else {
                alignas(16) float v0[4], v1[4], v2[4];
                _mm_store_ps(v0, w0);
                _mm_store_ps(v1, w1);
                _mm_store_ps(v2, w2);
                for (; drawn != 0; drawn &= drawn - 1) {
                    const int lane = std::countr_zero(static_cast<unsigned>(drawn));
                    pixels[lane] = shader.pixel(r, v0[lane], v1[lane], v2[lane]);
                }
            }
        }
    }
}

// The whole triangle setup in vectors, for buffers up to 2^24 pixels wide and high (where
// size - 1.0 and every pixel index are exact in f32 and in 32-bit lanes). It is the scalar
// setup below operation for operation: the differences are the same subtractions, and D is
// rebuilt from them with exact negations, (b.y - a.y)(c.x - a.x) - (b.x - a.x)(c.y - a.y)
// being (b.x - a.x)(a.y - c.y) - (b.y - a.y)(a.x - c.x) to the bit.
template <class Shader>
void draw_triangles_vector(std::span<const Triangle> triangles, std::span<const ScreenVertex> screen,
                           const Target& target, Shader& shader) {
    const std::size_t count = screen.size();
    const __m128 zero = _mm_setzero_ps();
    const __m128 sign_bit = _mm_set1_ps(-0.0f);
    // Any start beyond the buffer is as good as any other: cap before converting.
    const __m128 start_cap = _mm_set1_ps(0x1p30f);
    const float x_limit = static_cast<float>(target.width) - 1.0f;
    const float y_limit = static_cast<float>(target.height) - 1.0f;
    const __m128 end_limit = _mm_setr_ps(x_limit, y_limit, x_limit, y_limit);
    const __m128i small = _mm_set1_epi32(4);
    for (const Triangle& t : triangles) {
        if (t[2] >= count || t[0] >= count || t[1] >= count) continue;
        const ScreenVertex& a = screen[t[0]];
        const ScreenVertex& b = screen[t[1]];
        const ScreenVertex& c = screen[t[2]];
        const __m128 va = load_xy(a);
        const __m128 vb = load_xy(b);
        const __m128 vc = load_xy(c);
        const __m128 bc = _mm_unpacklo_ps(vb, vc);  // bx cx by cy
        const __m128 aa = _mm_unpacklo_ps(va, va);  // ax ax ay ay
        const __m128 ca = _mm_unpacklo_ps(vc, va);  // cx ax cy ay
        const __m128 ba = _mm_unpacklo_ps(vb, va);  // bx ax by ay
        // Edges B-C, C-A, A-B in the lanes, from p to q; the fourth lane repeats A and stays 0.
        const __m128 px = _mm_movelh_ps(bc, aa);  // bx cx ax ax
        const __m128 py = _mm_movehl_ps(aa, bc);  // by cy ay ay
        const __m128 qx = _mm_movelh_ps(ca, ba);  // cx ax bx ax
        const __m128 qy = _mm_movehl_ps(ba, ca);  // cy ay by ay
        const __m128 dx = _mm_sub_ps(qx, px);
        const __m128 dy = _mm_sub_ps(qy, py);
        const __m128 factors = _mm_mul_ps(_mm_unpackhi_ps(dy, dx), _mm_movehl_ps(dy, _mm_unpacklo_ps(dx, dy)));
        const __m128 area = _mm_sub_ss(_mm_shuffle_ps(factors, factors, 0x55), factors);
        const float d = _mm_cvtss_f32(area);
        const float abs_d = std::fabs(d);
        if (!(abs_d >= MIN_DOUBLED_AREA && abs_d <= std::numeric_limits<float>::max())) continue;

        // Box: lanes x, y of the smallest and largest corner, then the integer limits.
        const __m128 xy_bc = _mm_unpacklo_ps(px, py);  // bx by cx cy
        const __m128 xy_aa = _mm_unpackhi_ps(px, py);  // ax ay ax ay
        __m128 low = _mm_min_ps(xy_bc, xy_aa);
        low = _mm_min_ps(low, _mm_movehl_ps(low, low));
        __m128 high = _mm_max_ps(xy_bc, xy_aa);
        high = _mm_max_ps(high, _mm_movehl_ps(high, high));
        const __m128i start = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(low, zero), start_cap));
        const __m128 clamped = _mm_min_ps(_mm_max_ps(high, zero), end_limit);
        const __m128i whole = _mm_cvttps_epi32(clamped);
        const __m128i end = _mm_sub_epi32(whole, _mm_castps_si128(_mm_cmplt_ps(_mm_cvtepi32_ps(whole), clamped)));
        if ((_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(start, end))) & 3) != 0) continue;

        const __m128 forward =
            _mm_or_ps(_mm_cmplt_ps(py, qy), _mm_and_ps(_mm_cmpeq_ps(py, qy), _mm_cmple_ps(px, qx)));
        const __m128 sign = _mm_and_ps(_mm_shuffle_ps(area, area, 0x00), sign_bit);
        const EdgeVectors e{select(forward, px, qx), select(forward, py, qy), _mm_xor_ps(dx, sign),
                            _mm_xor_ps(dy, sign)};
        const Raster r{&a,
                       &b,
                       &c,
                       &t,
                       d,
                       static_cast<std::uint32_t>(_mm_cvtsi128_si32(start)),
                       static_cast<std::uint32_t>(_mm_cvtsi128_si32(end)),
                       static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(start, 0x55))),
                       static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(end, 0x55)))};
        shader.begin();
        if ((_mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(_mm_sub_epi32(end, start), small))) & 3) == 3) {
            draw_small_box(r, e, start, target, shader);
        } else {
            draw_rows(r, e, target, shader);
        }
    }
}
#endif

template <class Shader>
void draw_triangles(std::span<const Triangle> triangles, std::span<const ScreenVertex> screen, const Target& target,
                    Shader& shader) {
    const std::size_t count = screen.size();
    const float x_limit = static_cast<float>(target.width) - 1.0f;
    const float y_limit = static_cast<float>(target.height) - 1.0f;
    // For sizes beyond f32's integer range size - 1.0 can round up: never leave the buffer.
    const std::int64_t last_x = static_cast<std::int64_t>(target.width) - 1;
    const std::int64_t last_y = static_cast<std::int64_t>(target.height) - 1;
    for (const Triangle& t : triangles) {
        if (t[2] >= count || t[0] >= count || t[1] >= count) continue;
        const ScreenVertex& a = screen[t[0]];
        const ScreenVertex& b = screen[t[1]];
        const ScreenVertex& c = screen[t[2]];
        const float d = (b[1] - a[1]) * (c[0] - a[0]) - (b[0] - a[0]) * (c[1] - a[1]);
        const float abs_d = std::fabs(d);
        if (!(abs_d >= MIN_DOUBLED_AREA && abs_d <= std::numeric_limits<float>::max())) continue;

        const std::int64_t x0 = box_start(std::min(std::min(a[0], b[0]), c[0]));
        const std::int64_t y0 = box_start(std::min(std::min(a[1], b[1]), c[1]));
        const std::int64_t x1 = std::min(box_end(std::max(std::max(a[0], b[0]), c[0]), x_limit), last_x);
        const std::int64_t y1 = std::min(box_end(std::max(std::max(a[1], b[1]), c[1]), y_limit), last_y);
        if (y0 > y1 || x0 > x1) continue;

        const Raster r{&a,
                       &b,
                       &c,
                       &t,
                       d,
                       static_cast<std::uint32_t>(x0),
                       static_cast<std::uint32_t>(x1),
                       static_cast<std::uint32_t>(y0),
                       static_cast<std::uint32_t>(y1)};
        shader.begin();
        draw_scalar(r, target, shader);
    }
}

template <class Shader>
void draw_mesh(std::span<const Triangle> triangles, std::span<const ScreenVertex> screen, const Target& target,
               Shader& shader) {
#if KALVIX_SSE2
    if (target.vector) return draw_triangles_vector(triangles, screen, target, shader);
#endif
    draw_triangles(triangles, screen, target, shader);
}

void fill_background(std::span<std::uint32_t> pixels, std::uint32_t width, std::uint32_t height) {
    for (std::uint32_t r = 0; r < height; ++r) {
        const auto band = static_cast<std::uint32_t>((static_cast<std::uint64_t>(r) * 10) / height);
        const std::uint32_t colour = ((27 + band) << 16) | ((30 + band) << 8) | (34 + band);
        std::fill_n(pixels.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(r) * width), width, colour);
    }
}

}  // namespace

std::uint32_t channel_byte(float value, float shade) { return channel(value, shade); }

const SrgbTables& srgb_tables() {
    static const SrgbTables tables = build_tables();
    return tables;
}

float wrap_coordinate(float value, std::uint8_t code) { return wrap(value, code); }

std::uint32_t wrap_index(std::int64_t index, std::uint32_t size, std::uint8_t code) {
    return wrap_texel(index, size, code);
}

std::array<std::uint8_t, 3> texel_rgb(const TextureImage& picture, std::uint32_t column, std::uint32_t row) {
    const std::size_t offset = (static_cast<std::size_t>(row) * picture.width + column) * 4;
    return {picture.rgba[offset], picture.rgba[offset + 1], picture.rgba[offset + 2]};
}

float linear_to_srgb(const SrgbTables& tables, float value) { return to_display(tables, value); }

std::uint32_t texture_color(const MeshTexture& texture, const SrgbTables& tables, Vec2 ta, Vec2 tb, Vec2 tc,
                            float w0, float w1, float w2, float shade) {
    return sample(make_sampler(texture, *texture.image, tables), ta, tb, tc, w0, w1, w2, shade);
}

void project_vertices(std::span<const Vec3> positions, float sin_yaw, float cos_yaw, float sin_pitch,
                      float cos_pitch, float pixel_scale, std::uint32_t width, std::uint32_t height,
                      std::vector<ScreenVertex>& screen) {
    const float centre_x = static_cast<float>(width) * HALF;
    const float centre_y = static_cast<float>(height) * HALF;
    for (const Vec3& p : positions) {
        const float t = p[2] * cos_yaw - p[0] * sin_yaw;
        // Subtracted from the centre: with y up and depth growing away from the viewer, +x has
        // to go left for the picture not to be mirrored.
        screen.push_back({centre_x - (p[0] * cos_yaw + p[2] * sin_yaw) * pixel_scale,
                          centre_y - (p[1] * cos_pitch - t * sin_pitch) * pixel_scale,
                          p[1] * sin_pitch + t * cos_pitch});
    }
}

namespace {

// The points where a cancellable drawing may stop.
inline constexpr std::size_t TRIANGLES_PER_CHECK = 64;

struct NeverStop {
    static constexpr bool checked = false;
    bool operator()() const { return false; }
};

struct AskStop {
    static constexpr bool checked = true;
    CancelCheck cancelled;
    bool operator()() const { return cancelled(); }
};

// draw_mesh, asking stop before every TRIANGLES_PER_CHECK-th triangle; false when it stopped.
// Without checks the mesh goes in one piece, so that render pays nothing for the hook.
template <class Stop, class Shader>
bool draw_mesh_until(std::span<const Triangle> triangles, std::span<const ScreenVertex> screen, const Target& target,
                     Shader& shader, const Stop& stop) {
    if constexpr (!Stop::checked) {
        draw_mesh(triangles, screen, target, shader);
    } else {
        for (std::size_t first = 0; first < triangles.size(); first += TRIANGLES_PER_CHECK) {
            if (stop()) return false;
            draw_mesh(triangles.subspan(first, std::min(TRIANGLES_PER_CHECK, triangles.size() - first)), screen,
                      target, shader);
        }
    }
    return true;
}

template <class Stop>
bool render_model(RenderScratch& scratch, std::span<std::uint32_t> pixels, std::uint32_t width, std::uint32_t height,
                  const Model* model, const Camera& camera, const Stop& stop) {
    // A caller that breaks the size contract gets nothing drawn rather than a write out of bounds.
    if (width == 0 || height == 0 || pixels.size() != static_cast<std::uint64_t>(width) * height) return true;
    fill_background(pixels, width, height);
    if (model == nullptr) return true;

    scratch.depth.assign(pixels.size(), INF);
    const float sin_yaw = std::sin(camera.yaw);
    const float cos_yaw = std::cos(camera.yaw);
    const float sin_pitch = std::sin(camera.pitch);
    const float cos_pitch = std::cos(camera.pitch);
    const float pixel_scale = (static_cast<float>(std::min(width, height)) * VIEW_SCALE) * camera.zoom;
    constexpr std::uint32_t VECTOR_LIMIT = 1u << 24;
    const Target target{scratch.depth.data(), pixels.data(), width, height,
                        width <= VECTOR_LIMIT && height <= VECTOR_LIMIT};

    for (const Mesh& mesh : model->meshes) {
        if (stop()) return false;
        const bool textured = usable_texture(mesh);
        const SrgbTables* tables = textured ? &srgb_tables() : nullptr;
        scratch.screen.clear();
        if (scratch.screen.capacity() < mesh.positions.size()) scratch.screen.reserve(mesh.positions.size());
        project_vertices(mesh.positions, sin_yaw, cos_yaw, sin_pitch, cos_pitch, pixel_scale, width, height,
                         scratch.screen);
        if (textured) {
            const MeshTexture& texture = *mesh.texture;
            TextureShader shader{make_sampler(texture, *texture.image, *tables), texture.uvs.data(), pixel_scale};
            if (!draw_mesh_until(mesh.triangles, scratch.screen, target, shader, stop)) return false;
        } else {
            FlatShader shader{mesh.color, pixel_scale};
            if (!draw_mesh_until(mesh.triangles, scratch.screen, target, shader, stop)) return false;
        }
    }
    return true;
}

}  // namespace

void render(RenderScratch& scratch, std::span<std::uint32_t> pixels, std::uint32_t width, std::uint32_t height,
            const Model* model, const Camera& camera) {
    render_model(scratch, pixels, width, height, model, camera, NeverStop{});
}

bool render_until(RenderScratch& scratch, std::span<std::uint32_t> pixels, std::uint32_t width,
                  std::uint32_t height, const Model* model, const Camera& camera, CancelCheck cancelled) {
    return render_model(scratch, pixels, width, height, model, camera, AskStop{cancelled});
}

bool render_with_cancel(RenderScratch& scratch, std::span<std::uint32_t> pixels, std::uint32_t width,
                        std::uint32_t height, const Model* model, const Camera& camera,
                        const std::atomic<bool>& cancel) {
    return render_until(scratch, pixels, width, height, model, camera, cancel_flag(cancel));
}

}  // namespace kalvix
