/*
 * Draws a model into a caller-owned buffer of 0x00RRGGBB pixels. It fills a vertical gradient,
 * projects each mesh's vertices through the camera's yaw, pitch and zoom, and rasterises the
 * mesh's triangles against a depth buffer kept in RenderScratch. Meshes that pass usable_texture
 * are sampled in linear light through lazily built sRGB tables; the others get their flat colour.
 * Each triangle gets one brightness from its screen-space normal against LIGHT_DIRECTION plus an
 * ambient term. The non-static functions near the end expose the internal helpers one for one.
 */
#include "core/render.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/numeric.hpp"

namespace kalvix {
namespace {

// pixel_scale is min(width, height) × this × zoom, so an 800×600 target at zoom 1 maps one model
// unit to 258 pixels.
constexpr float VIEW_SCALE = 0.43f;
// Triangles whose doubled screen area is smaller are skipped, which keeps the barycentric divisor
// d away from zero.
constexpr float MIN_DOUBLED_AREA = 0.001f;
// DIFFUSE + AMBIENT is 1, so a normal along the light gives full brightness and one across it
// gives 0.28.
constexpr float DIFFUSE = 0.72f;
constexpr float AMBIENT = 0.28f;
constexpr float HALF = 0.5f;
constexpr float BYTE_SCALE = 255.0f;
// Starting depth, so the first finite z at any pixel always passes the depth test.
constexpr float INF = std::numeric_limits<float>::infinity();

using ScreenVertex = std::array<float, 3>;

// Clamp to [0, 1]; a NaN passes through so that it can end as a 0 channel.
inline float clamp_unit(float value) {
    if (value < 0.0f) return 0.0f;
    if (value > 1.0f) return 1.0f;
    return value;
}

// The clamped value times shade, scaled to 0..255; the shaders pass a shade from triangle_shade,
// and sample passes a display-space value.
inline std::uint32_t channel(float value, float shade) {
    return saturating_cast<std::uint32_t>((clamp_unit(value) * shade) * BYTE_SCALE);
}

// ---------------------------------------------------------------- texture sampling

// Same result as std::fmod(value, divisor) for the divisors 1 and 2, without a library call:
// both the halving and the subtraction are exact here, and a zero takes the dividend's sign.
inline float truncated_remainder(float value, float divisor) {
    // Example: value -0.25, divisor 1 gives quotient -0 and rest -0.25, which wrap then lifts to
    // 0.75.
    const float quotient = std::trunc(value / divisor);
    const float rest = value - quotient * divisor;
    return rest == 0.0f ? std::copysign(0.0f, value) : rest;
}

// Maps a texture coordinate into [0, 1] by the sampler's wrap code. Mirrored example: 1.25 gives m
// = 1.25 and 1 - 0.25 = 0.75; -0.25 becomes m = 1.75 and also 0.25.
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

// Maps a bilinear neighbour's texel index into [0, size). The clamping modes both pin to an edge
// texel, since the coordinate was already wrapped before the neighbours were found. Repeat
// example: index -1 with size 4 gives -1 % 4 = -1, lifted to 3.
inline std::uint32_t wrap_texel(std::int64_t index, std::uint32_t size, std::uint8_t code) {
    if (index >= 0 && index < static_cast<std::int64_t>(size)) return static_cast<std::uint32_t>(index);
    // Keeps the modulo below from dividing by zero.
    if (size == 0) return 0;
    if (code == WRAP_CLAMP_TO_EDGE || code == WRAP_MIRRORED_REPEAT) {
        return index < 0 ? 0 : size - 1;
    }
    const std::int64_t rest = index % static_cast<std::int64_t>(size);
    return static_cast<std::uint32_t>(rest < 0 ? rest + static_cast<std::int64_t>(size) : rest);
}

// Looks up the display value at round(value × 4096) in the 4097-entry table; 0.5 reads entry 2048.
// A NaN fails the test below and reads entry 0.
inline float to_display(const SrgbTables& tables, float value) {
    const float scaled = clamp_unit(value) * 4096.0f;
    if (!(scaled >= 0.0f)) return tables.to_srgb[0];
    // Round half away from zero; the fractional part is exact.
    std::uint32_t index = static_cast<std::uint32_t>(scaled);
    if (scaled - static_cast<float>(index) >= 0.5f) ++index;
    return tables.to_srgb[index];
}

// Everything texture_color needs, gathered once per mesh.
struct Sampler {
    const SrgbTables* tables;
    const std::uint8_t* rgba;
    std::uint32_t width;
    std::uint32_t height;
    // Width and height kept as floats so the per-pixel scaling does no integer conversion.
    float float_width;
    float float_height;
    Vec3 factor;
    bool nearest;
    std::uint8_t wrap_s;
    std::uint8_t wrap_t;
};

// The sampler points into the image's pixels and into the tables, so it must not outlive either of
// them.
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

// RGBA8 texels in rows; the index is widened to size_t before multiplying so a large image cannot
// overflow 32 bits. Only the first three bytes are read, so alpha is ignored.
inline const std::uint8_t* texel(const Sampler& s, std::uint32_t column, std::uint32_t row) {
    return s.rgba + (static_cast<std::size_t>(row) * s.width + column) * 4;
}

// Interpolates the UV by barycentric weights, wraps it, and filters in linear light. It then
// applies the factor, converts back to display space and shades each channel.
inline std::uint32_t sample(const Sampler& s, const Vec2& ta, const Vec2& tb, const Vec2& tc, float w0, float w1,
                            float w2, float shade) {
    const float u = (w0 * ta[0] + w1 * tb[0]) + w2 * tc[0];
    const float v = (w0 * ta[1] + w1 * tb[1]) + w2 * tc[1];
    const float fu = wrap(u, s.wrap_s) * s.float_width;
    const float fv = wrap(v, s.wrap_t) * s.float_height;
    const auto& to_linear = s.tables->to_linear;
    float value[3];
    if (s.nearest) {
        // A wrapped coordinate can be exactly 1, which makes fu equal to width; the min keeps the
        // column on the last texel.
        const std::uint32_t column = std::min(saturating_cast<std::uint32_t>(fu), s.width - 1);
        const std::uint32_t row = std::min(saturating_cast<std::uint32_t>(fv), s.height - 1);
        const std::uint8_t* t = texel(s, column, row);
        for (int c = 0; c < 3; ++c) value[c] = to_linear[t[c]];
    } else {
        // Shifting by half a texel puts texel centres at whole numbers. fu = 2.5 gives x0 = 2 and
        // fx = 0, so texel 2 alone; fu = 0.2 gives x0 = -1 and fx = 0.7, mixing the wrapped texel
        // -1 with texel 0.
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
            // Blends along x in both rows, then between the rows along y.
            const float top = l00 + (l01 - l00) * fx;
            const float bottom = l10 + (l11 - l10) * fx;
            value[c] = top + (bottom - top) * fy;
        }
    }
    // Channels go in R, G, B order, each shifted up by 8, which leaves red in bits 16 to 23.
    std::uint32_t pixel = 0;
    for (int c = 0; c < 3; ++c) {
        // The base-colour factor multiplies in linear light, before the conversion back to display
        // space.
        const float display = to_display(*s.tables, value[c] * s.factor[c]);
        pixel = (pixel << 8) | channel(display, shade);
    }
    return pixel;
}

// to_linear decodes each of the 256 sRGB bytes. to_srgb encodes i/4096 for i in 0..4096, 4097
// entries, which to_display indexes by rounding.
SrgbTables build_tables() {
    SrgbTables tables{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        const float c = static_cast<float>(i) / 255.0f;
        tables.to_linear[i] = c > 0.04045f ? std::pow((c + 0.055f) / 1.055f, 2.4f) : c / 12.92f;
    }
    for (std::uint32_t i = 0; i <= 4096; ++i) {
        const float x = std::min(1.0f, static_cast<float>(i) * 0x1p-12f);
        // The exponent 0.41666666 approximates 1/2.4 of the sRGB encoding curve.
        tables.to_srgb[i] = x <= 0.0031308f ? x * 12.92f : std::pow(x, 0.41666666f) * 1.055f - 0.055f;
    }
    return tables;
}

// A texture the renderer can read without going out of bounds; anything else draws flat.
bool usable_texture(const Mesh& mesh) {
    if (!mesh.texture) return false;
    const MeshTexture& texture = *mesh.texture;
    const TextureImage* image = texture.image.get();
    // Comparing rgba.size() / 4 / width with height checks that width × height texels exist
    // without forming that product. UVs at least as many as positions keep every triangle index
    // that draw_triangles accepts valid for uvs too.
    return image != nullptr && image->width > 0 && image->height > 0 &&
           image->rgba.size() / 4 / image->width >= image->height && texture.uvs.size() >= mesh.positions.size();
}

// ---------------------------------------------------------------- rasteriser

// One edge function evaluated with the edge's endpoints in an order that does not depend on the
// triangle (smaller y first, then smaller x), so that two triangles sharing the edge compute it
// to the same bits and a pixel centre on it cannot fall through both. The differences carry the
// sign that makes "inside" mean a value of 0 or more.
struct EdgeFunction {
    float origin_x;
    float origin_y;
    float dx;
    float dy;
};

inline EdgeFunction edge_function(const ScreenVertex& p, const ScreenVertex& q, bool negative_area) {
    const bool forward = p[1] < q[1] || (p[1] == q[1] && p[0] <= q[0]);
    const ScreenVertex& first = forward ? p : q;
    const ScreenVertex& second = forward ? q : p;
    float dx = second[0] - first[0];
    float dy = second[1] - first[1];
    // Negating both differences negates the function exactly.
    if (forward == negative_area) {
        dx = -dx;
        dy = -dy;
    }
    return EdgeFunction{first[0], first[1], dx, dy};
}

// Brightness from the triangle's normal in screen space, with depth differences scaled by
// pixel_scale to match x and y. fabs lights both faces alike. |nz| equals |d| from draw_triangles,
// at least MIN_DOUBLED_AREA there, so length is not zero.
inline float triangle_shade(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c, float pixel_scale) {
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

// Borrowed buffers, both width × height entries, indexed row by row.
struct Target {
    float* depth;
    std::uint32_t* pixels;
    std::uint32_t width;
    std::uint32_t height;
};

// Flat colour of an untextured mesh, found once per triangle and only when a pixel needs it.
struct FlatShader {
    Vec3 color;
    float pixel_scale;
    std::uint32_t rgb = 0;
    bool ready = false;

    // Resetting ready makes the shade be computed only if some pixel of this triangle passes the
    // depth test.
    void begin(const Triangle&) { ready = false; }
    std::uint32_t pixel(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c, float, float, float) {
        if (!ready) {
            const float shade = triangle_shade(a, b, c, pixel_scale);
            rgb = channel(color[0], shade) << 16 | channel(color[1], shade) << 8 | channel(color[2], shade);
            ready = true;
        }
        return rgb;
    }
};

struct TextureShader {
    Sampler sampler;
    const Vec2* uvs;
    float pixel_scale;
    Vec2 ta{}, tb{}, tc{};
    float shade = 0.0f;
    bool ready = false;

    void begin(const Triangle& t) {
        // Indices stay in range because draw_triangles checks them against the vertex count before
        // begin, and usable_texture required at least that many UVs.
        ta = uvs[t[0]];
        tb = uvs[t[1]];
        tc = uvs[t[2]];
        ready = false;
    }
    std::uint32_t pixel(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c, float w0, float w1,
                        float w2) {
        if (!ready) {
            shade = triangle_shade(a, b, c, pixel_scale);
            ready = true;
        }
        return sample(sampler, ta, tb, tc, w0, w1, w2, shade);
    }
};

template <class Shader>
void draw_triangles(std::span<const Triangle> triangles, std::span<const ScreenVertex> screen, const Target& target,
                    Shader& shader) {
    const std::size_t count = screen.size();
    const float x_limit = static_cast<float>(target.width) - 1.0f;
    const float y_limit = static_cast<float>(target.height) - 1.0f;
    for (const Triangle& t : triangles) {
        // A triangle naming a vertex beyond the projected list is skipped whole.
        if (t[2] >= count || t[0] >= count || t[1] >= count) continue;
        const ScreenVertex& a = screen[t[0]];
        const ScreenVertex& b = screen[t[1]];
        const ScreenVertex& c = screen[t[2]];
        // Doubled signed area and the barycentric divisor. For a(0,0), b(4,0), c(0,4), d = 0×0 -
        // 4×4 = -16, so negative is true.
        const float d = (b[1] - a[1]) * (c[0] - a[0]) - (b[0] - a[0]) * (c[1] - a[1]);
        const float abs_d = std::fabs(d);
        // Written negated so that a NaN or infinite area is also skipped.
        if (!(abs_d >= MIN_DOUBLED_AREA && abs_d <= std::numeric_limits<float>::max())) continue;

        // floor and ceil cover partly touched pixels; the box is then clamped to the buffer.
        const float fx0 = std::max(std::floor(std::min({a[0], b[0], c[0]})), 0.0f);
        const float fx1 = std::min(std::ceil(std::max({a[0], b[0], c[0]})), x_limit);
        const float fy0 = std::max(std::floor(std::min({a[1], b[1], c[1]})), 0.0f);
        const float fy1 = std::min(std::ceil(std::max({a[1], b[1], c[1]})), y_limit);
        const std::uint32_t x0 = saturating_cast<std::uint32_t>(fx0);
        const std::uint32_t y0 = saturating_cast<std::uint32_t>(fy0);
        // For sizes beyond f32's integer range size - 1.0 can round up: never leave the buffer.
        const std::uint32_t x1 = std::min(saturating_cast<std::uint32_t>(fx1), target.width - 1);
        const std::uint32_t y1 = std::min(saturating_cast<std::uint32_t>(fy1), target.height - 1);
        // A box that is empty after clamping skips the triangle.
        if (y0 > y1 || x0 > x1) continue;

        const bool negative = d < 0.0f;
        const EdgeFunction e0 = edge_function(b, c, negative);
        const EdgeFunction e1 = edge_function(c, a, negative);
        const EdgeFunction e2 = edge_function(a, b, negative);
        // Numerator differences of the weights w0 and w1, fixed for the triangle; the
        // row-dependent parts come out of the x loop below.
        const float w0_dy = c[1] - b[1];
        const float w0_dx = c[0] - b[0];
        const float w1_dy = a[1] - c[1];
        const float w1_dx = a[0] - c[0];
        shader.begin(t);

        for (std::uint32_t y = y0; y <= y1; ++y) {
            const float py = static_cast<float>(y) + HALF;
            const float r0 = (py - e0.origin_y) * e0.dx;
            const float r1 = (py - e1.origin_y) * e1.dx;
            const float r2 = (py - e2.origin_y) * e2.dx;
            const float q0 = (py - b[1]) * w0_dx;
            const float q1 = (py - c[1]) * w1_dx;
            const std::size_t row = static_cast<std::size_t>(y) * target.width;
            for (std::uint32_t x = x0; x <= x1; ++x) {
                const float px = static_cast<float>(x) + HALF;
                // Negated tests also reject NaN. A centre with edge value exactly 0 counts as
                // inside.
                if (!((px - e0.origin_x) * e0.dy - r0 >= 0.0f)) continue;
                if (!((px - e1.origin_x) * e1.dy - r1 >= 0.0f)) continue;
                if (!((px - e2.origin_x) * e2.dy - r2 >= 0.0f)) continue;
                // w0 is edge bc over d: at vertex a of the example, (-4)(4) - (0)(-4) = -16 and
                // -16 / -16 = 1.
                const float w0 = ((px - b[0]) * w0_dy - q0) / d;
                const float w1 = ((px - c[0]) * w1_dy - q1) / d;
                const float w2 = (1.0f - w0) - w1;
                // The projection has no perspective divide, so linear interpolation of z in screen
                // space is exact.
                const float z = (w0 * a[2] + w1 * b[2]) + w2 * c[2];
                const std::size_t i = row + x;
                // Smaller z is nearer. With equal depth the pixel drawn first stays, and a NaN z
                // never writes.
                if (!(target.depth[i] > z)) continue;
                target.depth[i] = z;
                target.pixels[i] = shader.pixel(a, b, c, w0, w1, w2);
            }
        }
    }
}

// Ten bands from (27,30,34) at the top to (36,39,43); the row is multiplied in 64 bits so tall
// buffers cannot overflow.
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
    // Built on the first call only; C++ makes this static initialisation thread-safe.
    static const SrgbTables tables = build_tables();
    return tables;
}

float wrap_coordinate(float value, std::uint8_t code) { return wrap(value, code); }

std::uint32_t wrap_index(std::int64_t index, std::uint32_t size, std::uint8_t code) {
    return wrap_texel(index, size, code);
}

// No bounds check: the column and row must lie inside the picture.
std::array<std::uint8_t, 3> texel_rgb(const TextureImage& picture, std::uint32_t column, std::uint32_t row) {
    const std::size_t offset = (static_cast<std::size_t>(row) * picture.width + column) * 4;
    return {picture.rgba[offset], picture.rgba[offset + 1], picture.rgba[offset + 2]};
}

float linear_to_srgb(const SrgbTables& tables, float value) { return to_display(tables, value); }

std::uint32_t texture_color(const MeshTexture& texture, const SrgbTables& tables, Vec2 ta, Vec2 tb, Vec2 tc,
                            float w0, float w1, float w2, float shade) {
    // Builds a sampler per call, so texture.image must be set.
    return sample(make_sampler(texture, *texture.image, tables), ta, tb, tc, w0, w1, w2, shade);
}

// Rotates by yaw about the vertical axis, then by pitch about the horizontal one; t is the depth
// after yaw. The third component is the depth used for testing. Results are appended, so the
// caller clears screen first.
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

void render(RenderScratch& scratch, std::span<std::uint32_t> pixels, std::uint32_t width, std::uint32_t height,
            const Model* model, const Camera& camera) {
    // A caller that breaks the size contract gets nothing drawn rather than a write out of bounds.
    if (width == 0 || height == 0 || pixels.size() != static_cast<std::uint64_t>(width) * height) return;
    fill_background(pixels, width, height);
    if (model == nullptr) return;

    // The depth buffer is reset each frame and shared by all meshes, so meshes hide one another.
    scratch.depth.assign(pixels.size(), INF);
    const float sin_yaw = std::sin(camera.yaw);
    const float cos_yaw = std::cos(camera.yaw);
    const float sin_pitch = std::sin(camera.pitch);
    const float cos_pitch = std::cos(camera.pitch);
    const float pixel_scale = (static_cast<float>(std::min(width, height)) * VIEW_SCALE) * camera.zoom;
    const Target target{scratch.depth.data(), pixels.data(), width, height};

    for (const Mesh& mesh : model->meshes) {
        const bool textured = usable_texture(mesh);
        const SrgbTables* tables = textured ? &srgb_tables() : nullptr;
        scratch.screen.clear();
        // Scratch buffers are reused between frames and only ever grow.
        if (scratch.screen.capacity() < mesh.positions.size()) scratch.screen.reserve(mesh.positions.size());
        project_vertices(mesh.positions, sin_yaw, cos_yaw, sin_pitch, cos_pitch, pixel_scale, width, height,
                         scratch.screen);
        if (textured) {
            const MeshTexture& texture = *mesh.texture;
            // tables is non-null here because it was set whenever textured is true.
            TextureShader shader{make_sampler(texture, *texture.image, *tables), texture.uvs.data(), pixel_scale};
            draw_triangles(mesh.triangles, scratch.screen, target, shader);
        } else {
            FlatShader shader{mesh.color, pixel_scale};
            draw_triangles(mesh.triangles, scratch.screen, target, shader);
        }
    }
}

}  // namespace kalvix
