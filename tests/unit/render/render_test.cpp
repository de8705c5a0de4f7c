/*
 * Checks the software renderer against a plain per-pixel restatement of its rules, bit for bit on
 * random scenes, and then pins single rules with worked cases: background bands, how the depth
 * scratch is sized, projection and handedness, the smallest drawn triangle, skipped indices, depth
 * ties, winding, shading, channel clamping and textures. Frame owns a pixel buffer and the
 * RenderScratch that render fills, so a test can read back the projected corners and depths after
 * a draw. The coverage tests build closed or flat surfaces and require every pixel centre inside
 * the projected outline to be drawn.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <random>

#include "base/numeric.hpp"
#include "render/render_internal.hpp"
#include "support/plain_srgb_tables.hpp"

namespace kalvix {
namespace {

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float PI = std::numbers::pi_v<float>;

// Packs the three channels as 0x00RRGGBB, so rgb(27, 30, 34) is 0x1B1E22 and the top byte is
// always zero.
constexpr std::uint32_t rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return r << 16 | g << 8 | b; }

// Ten horizontal bands from top to bottom, each one step lighter in every channel than the band
// above.
std::uint32_t background(std::uint32_t row, std::uint32_t height) {
    // Integer division picks the band: in a 600-row buffer row 59 gives 590 / 600 = 0 and row 60
    // gives 1; with only 3 rows the bands jump to 0, 3 and 6.
    const std::uint32_t band = row * 10 / height;
    return rgb(27 + band, 30 + band, 34 + band);
}

// In a 100 x 100 buffer this zoom makes the pixel scale exactly 1: straight on, a position
// (x, y, z) lands on screen (50 - x, 50 - y) with depth z.
constexpr float UNIT_ZOOM = 1.0f / 43.0f;

// The pixels start as 0xFFFFFFFF, which no background or packed colour here can equal, so a pixel
// the renderer never writes cannot pass for drawn or for background.
struct Frame {
    std::uint32_t width;
    std::uint32_t height;
    std::vector<std::uint32_t> pixels;
    RenderScratch scratch;

    Frame(std::uint32_t w, std::uint32_t h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, 0xFFFFFFFF) {}
    // The same scratch is kept across draws, so a test can reuse a frame and also inspect the
    // depth and screen lists of its last draw.
    void draw(const Model* model, const Camera& camera) { render(scratch, pixels, width, height, model, camera); }
    // Row-major; the row is widened before the multiply so large buffers cannot overflow 32 bits.
    std::uint32_t at(std::uint32_t x, std::uint32_t y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    bool is_background(std::uint32_t x, std::uint32_t y) const { return at(x, y) == background(y, height); }
};

// Mesh colour defaults to white, which leaves the shade alone visible in each channel.
Mesh mesh_of(std::vector<Vec3> positions, std::vector<Triangle> triangles, Vec3 color = {1, 1, 1}) {
    Mesh mesh;
    mesh.positions = std::move(positions);
    mesh.triangles = std::move(triangles);
    mesh.color = color;
    return mesh;
}

// Axis-aligned rectangle in a plane of constant z, two triangles.
Mesh rectangle(float x0, float y0, float x1, float y1, float z, Vec3 color) {
    // Corners run counter-clockwise in x and y, and both triangles share the diagonal from corner
    // 0 to corner 2.
    return mesh_of({{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}}, {{0, 1, 2}, {0, 2, 3}}, color);
}

Model model_of(std::vector<Mesh> meshes) {
    Model model;
    model.meshes = std::move(meshes);
    return model;
}

// The caller supplies four bytes per texel, row by row; the length is not checked here.
std::shared_ptr<const TextureImage> image_of(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> rgba) {
    auto image = std::make_shared<TextureImage>();
    image->width = w;
    image->height = h;
    image->rgba = std::move(rgba);
    return image;
}

void add_texture(Mesh& mesh, std::shared_ptr<const TextureImage> image) {
    MeshTexture texture;
    texture.image = std::move(image);
    // Every vertex samples the texture at its middle, so a 1 x 1 image gives one constant texel
    // colour; factor, wrap and filter keep their MeshTexture defaults.
    texture.uvs.assign(mesh.positions.size(), Vec2{0.5f, 0.5f});
    mesh.texture = std::move(texture);
}

// ---------------------------------------------------------------- the plain formulation

// One pixel at a time, nothing hoisted: the rules the renderer must reproduce bit for bit.
struct Reference {
    // Pixels and depth of the reference, laid out row by row like the renderer's buffer and its
    // depth scratch.
    std::vector<std::uint32_t> pixels;
    std::vector<float> depth;
};

// The reference's own shading, written from the rules and sharing nothing with the renderer: a
// colour channel to a byte, the sRGB tables, and the textured colour of a pixel.
std::uint32_t plain_byte(float value, float shade) {
    // Only the value is clamped to 0..1; the shade is not, so a shade above 1 can push the product
    // past 255 and saturating_cast then caps it, as 1 * 1.00094 * 255 = 255.24 gives 255.
    float v = value;
    if (v < 0.0f) v = 0.0f;
    if (v > 1.0f) v = 1.0f;
    return saturating_cast<std::uint32_t>(v * shade * 255.0f);
}

// Clamp limits to 0..1; repeat takes the fraction in 0..1, so -0.25 gives 0.75; mirrored repeat
// folds with period 2, so -0.25 becomes 1.75 and then 1 - |1.75 - 1| = 0.25.
float plain_wrap(float value, std::uint8_t code) {
    if (code == WRAP_CLAMP_TO_EDGE) return std::min(std::max(value, 0.0f), 1.0f);
    const float period = code == WRAP_MIRRORED_REPEAT ? 2.0f : 1.0f;
    float m = std::fmod(value, period);
    if (m < 0.0f) m += period;
    return code == WRAP_MIRRORED_REPEAT ? 1.0f - std::fabs(m - 1.0f) : m;
}

// Texel index for the bilinear neighbours: repeat wraps negatives with ((i % n) + n) % n, so -1 in
// a 3-texel row gives 2, while every other code clamps to the first or last texel.
std::uint32_t plain_texel_index(std::int64_t index, std::uint32_t size, std::uint8_t code) {
    const auto n = static_cast<std::int64_t>(size);
    if (code == WRAP_REPEAT) return static_cast<std::uint32_t>(((index % n) + n) % n);
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(index, 0, n - 1));
}

// Interpolates the corner uvs with the weights in the fixed order (w0 a + w1 b) + w2 c, wraps,
// scales to texel units, and per colour channel decodes to linear, filters, multiplies by the
// factor, clamps, re-encodes with the 4097-step sRGB table and shades. The channels shift in red
// first, so the result is packed like rgb().
std::uint32_t plain_texture_color(const MeshTexture& t, Vec2 ta, Vec2 tb, Vec2 tc, float w0, float w1, float w2,
                                  float shade) {
    static const testing::PlainSrgbTables tables;
    const TextureImage& image = *t.image;
    const float u = plain_wrap((w0 * ta[0] + w1 * tb[0]) + w2 * tc[0], t.wrap_s);
    const float v = plain_wrap((w0 * ta[1] + w1 * tb[1]) + w2 * tc[1], t.wrap_t);
    const float fu = u * static_cast<float>(image.width);
    const float fv = v * static_cast<float>(image.height);
    const auto linear = [&](std::uint32_t column, std::uint32_t row, int channel) {
        return tables.to_linear[image.rgba[(static_cast<std::size_t>(row) * image.width + column) * 4 + channel]];
    };
    std::uint32_t out = 0;
    for (int channel = 0; channel < 3; ++channel) {
        float value;
        if (t.nearest) {
            // Nearest filtering: u of exactly 1 gives fu equal to the width, one past the last
            // column, so the index is clamped back to it.
            const std::uint32_t column = std::min(saturating_cast<std::uint32_t>(fu), image.width - 1);
            const std::uint32_t row = std::min(saturating_cast<std::uint32_t>(fv), image.height - 1);
            value = linear(column, row, channel);
        } else {
            // Bilinear filtering puts texel centres on whole numbers by subtracting 0.5: fu = 0.5
            // gives gx = 0 and weight 1 on column 0 alone, while fu = 1.0 gives an even mix of
            // columns 0 and 1.
            const float gx = fu - 0.5f, gy = fv - 0.5f;
            const std::int64_t x0 = saturating_cast<std::int64_t>(std::floor(gx));
            const std::int64_t y0 = saturating_cast<std::int64_t>(std::floor(gy));
            const float fx = gx - std::floor(gx), fy = gy - std::floor(gy);
            const std::uint32_t c0 = plain_texel_index(x0, image.width, t.wrap_s);
            const std::uint32_t c1 = plain_texel_index(x0 + 1, image.width, t.wrap_s);
            const std::uint32_t r0 = plain_texel_index(y0, image.height, t.wrap_t);
            const std::uint32_t r1 = plain_texel_index(y0 + 1, image.height, t.wrap_t);
            const float top = linear(c0, r0, channel) + (linear(c1, r0, channel) - linear(c0, r0, channel)) * fx;
            const float bottom = linear(c0, r1, channel) + (linear(c1, r1, channel) - linear(c0, r1, channel)) * fx;
            value = top + (bottom - top) * fy;
        }
        // The factor may be negative or above 1, so the product is clamped; !(lit > 0) also turns
        // NaN into 0.
        float lit = value * t.factor[channel];
        if (!(lit > 0.0f)) lit = 0.0f;
        if (lit > 1.0f) lit = 1.0f;
        // The table index is round(lit * 4096), 0 to 4096 once lit is clamped.
        const float display = tables.to_srgb[static_cast<std::size_t>(std::round(lit * 4096.0f))];
        out = out << 8 | plain_byte(display, shade);
    }
    return out;
}

// Edge test for pixel centre (px, py). The endpoints are first put in a fixed order, smaller y
// first and then smaller x, and the sign flipped back afterwards, so two triangles sharing an edge
// compute exactly opposite values for the same point. The test is inclusive on both sides, chosen
// by the sign of d so both windings work, so a centre lying exactly on a shared edge is covered by
// both triangles and never by neither.
bool covered_by_edge(const std::array<float, 3>& p, const std::array<float, 3>& q, float px, float py, float d) {
    const bool swapped = !(p[1] < q[1] || (p[1] == q[1] && p[0] <= q[0]));
    const auto& f = swapped ? q : p;
    const auto& g = swapped ? p : q;
    float e = (px - f[0]) * (g[1] - f[1]) - (py - f[1]) * (g[0] - f[0]);
    if (swapped) e = -e;
    return d > 0 ? e >= 0 : e <= 0;
}

// Projects each mesh's positions, then for each triangle checks its indices and area, computes a
// flat shade from the screen-space normal, and walks its clamped bounding box testing every pixel
// centre for coverage and depth.
Reference reference_render(std::uint32_t width, std::uint32_t height, const Model& model, const Camera& camera) {
    Reference out;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) out.pixels.push_back(background(y, height));
    // The depth list is always the size of the buffer and starts at infinity, so the first drawn
    // surface wins any pixel.
    out.depth.assign(out.pixels.size(), INF);
    const float sy = std::sin(camera.yaw), cy = std::cos(camera.yaw);
    const float sp = std::sin(camera.pitch), cp = std::cos(camera.pitch);
    // Pixel scale: 0.43 of the shorter side per model unit at zoom 1, so 43 in a 100 x 100 buffer.
    const float ps = (static_cast<float>(std::min(width, height)) * 0.43f) * camera.zoom;
    for (const Mesh& mesh : model.meshes) {
        std::vector<std::array<float, 3>> s;
        for (const Vec3& p : mesh.positions) {
            // Yaw turns about y, pitch about x; screen x and y grow opposite to model x and y.
            // Straight on with scale 43 in 100 x 100, (1, 0, 0) lands at (7, 50) with depth 0.
            const float t = p[2] * cy - p[0] * sy;
            s.push_back({static_cast<float>(width) * 0.5f - (p[0] * cy + p[2] * sy) * ps,
                         static_cast<float>(height) * 0.5f - (p[1] * cp - t * sp) * ps, p[1] * sp + t * cp});
        }
        for (const Triangle& tri : mesh.triangles) {
            // A triangle naming any vertex past the mesh's positions is skipped whole.
            if (!(tri[2] < s.size() && tri[0] < s.size() && tri[1] < s.size())) continue;
            const auto &A = s[tri[0]], &B = s[tri[1]], &C = s[tri[2]];
            // d is twice the signed screen area; triangles whose |d| is infinite, NaN or below
            // 0.001 are skipped, which also drops every triangle at zoom 0.
            const float d = (B[1] - A[1]) * (C[0] - A[0]) - (B[0] - A[0]) * (C[1] - A[1]);
            if (std::isinf(std::fabs(d)) || std::isnan(std::fabs(d)) || std::fabs(d) < 0.001f) continue;
            // Depth differences are scaled by the pixel scale so the normal has the same units on
            // all three axes.
            const float e1x = B[0] - A[0], e1y = B[1] - A[1], e1z = (B[2] - A[2]) * ps;
            const float e2x = C[0] - A[0], e2y = C[1] - A[1], e2z = (C[2] - A[2]) * ps;
            const float nx = e1y * e2z - e1z * e2y, ny = e1z * e2x - e1x * e2z, nz = e1x * e2y - e1y * e2x;
            // Shade is 0.28 plus 0.72 times |cos| between the normal and (-0.35, -0.55, -0.76);
            // the absolute value makes both windings shade alike. That direction has squared
            // length 1.0026, so a face square to it gets a shade of about 1.00094, just above 1.
            const float shade =
                std::fabs(((nx * -0.35f + ny * -0.55f) + nz * -0.76f) / std::sqrt((nx * nx + ny * ny) + nz * nz)) *
                    0.72f +
                0.28f;
            // The untextured colour depends only on the triangle, so it is computed once before
            // the pixel loop.
            const std::uint32_t flat = plain_byte(mesh.color[0], shade) << 16 | plain_byte(mesh.color[1], shade) << 8 |
                                       plain_byte(mesh.color[2], shade);
            // The box is floored and ceiled, clamped to the buffer and converted with saturation,
            // so far off-screen or huge coordinates cannot index outside it; the coverage test
            // decides each pixel.
            const auto x0 = saturating_cast<std::uint64_t>(std::max(std::floor(std::min({A[0], B[0], C[0]})), 0.0f));
            const auto x1 = saturating_cast<std::uint64_t>(
                std::min(std::ceil(std::max({A[0], B[0], C[0]})), static_cast<float>(width) - 1.0f));
            const auto y0 = saturating_cast<std::uint64_t>(std::max(std::floor(std::min({A[1], B[1], C[1]})), 0.0f));
            const auto y1 = saturating_cast<std::uint64_t>(
                std::min(std::ceil(std::max({A[1], B[1], C[1]})), static_cast<float>(height) - 1.0f));
            for (std::uint64_t y = y0; y <= y1; ++y) {
                for (std::uint64_t x = x0; x <= x1; ++x) {
                    // Samples are taken at pixel centres.
                    const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
                    const float w0 = ((px - B[0]) * (C[1] - B[1]) - (py - B[1]) * (C[0] - B[0])) / d;
                    const float w1 = ((px - C[0]) * (A[1] - C[1]) - (py - C[1]) * (A[0] - C[0])) / d;
                    // w2 is derived from the other two rather than computed on its own, matching
                    // the renderer's rounding.
                    const float w2 = (1.0f - w0) - w1;
                    if (!covered_by_edge(B, C, px, py, d) || !covered_by_edge(C, A, px, py, d) ||
                        !covered_by_edge(A, B, px, py, d))
                        continue;
                    const std::size_t i = y * width + x;
                    // Depth is interpolated in the same operand order as the texture coordinates.
                    const float z = (w0 * A[2] + w1 * B[2]) + w2 * C[2];
                    // Only a strictly nearer depth replaces the stored one, so an equal depth
                    // keeps what was drawn first and a NaN depth never draws.
                    if (!(out.depth[i] > z)) continue;
                    out.depth[i] = z;
                    // A textured mesh takes its colour from the texture alone and ignores
                    // mesh.color.
                    out.pixels[i] = mesh.texture ? plain_texture_color(*mesh.texture, mesh.texture->uvs[tri[0]],
                                                                       mesh.texture->uvs[tri[1]],
                                                                       mesh.texture->uvs[tri[2]], w0, w1, w2, shade)
                                                 : flat;
                }
            }
        }
    }
    return out;
}

TEST(Render, MatchesThePlainFormulationBitForBit) {
    // A fixed seed makes every scene reproducible from its number.
    std::mt19937 rng(20240607);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    for (int scene = 0; scene < 1500; ++scene) {
        const std::uint32_t width = 1 + static_cast<std::uint32_t>(pick(40));
        const std::uint32_t height = 1 + static_cast<std::uint32_t>(pick(40));
        // General scenes: any yaw, pitch up to ±2 and zoom 0.2 to 3.
        Camera camera{uniform(-4, 4), uniform(-2, 2), uniform(0.2f, 3)};
        // A straight-on view with a pixel scale of exactly 1 or 2 and positions on a half-pixel
        // lattice puts many centres exactly on edges.
        const bool aligned = pick(3) == 0;
        const float scale = pick(2) ? 1.0f : 2.0f;
        if (aligned) {
            // Starting from scale / base, the zoom is stepped one float at a time until base *
            // zoom equals the wanted scale exactly; a scene where no zoom gives that product is
            // skipped.
            const float base = static_cast<float>(std::min(width, height)) * 0.43f;
            camera = Camera{0, 0, scale / base};
            while (base * camera.zoom < scale) camera.zoom = std::nextafter(camera.zoom, INF);
            while (base * camera.zoom > scale) camera.zoom = std::nextafter(camera.zoom, 0.0f);
            if (base * camera.zoom != scale) continue;
        }
        Model model;
        for (int m = 0, meshes = 1 + pick(3); m < meshes; ++m) {
            Mesh mesh;
            const int positions = 3 + pick(12);
            for (int p = 0; p < positions; ++p) {
                Vec3 v{uniform(-1.2f, 1.2f), uniform(-1.2f, 1.2f), uniform(-1.2f, 1.2f)};
                if (aligned) {
                    // Dividing by 2 and by the scale makes each x a whole number of half pixels
                    // from the buffer's centre; y does the same with the height.
                    v[0] = std::round(v[0] * static_cast<float>(width)) / 2 / scale;
                    v[1] = std::round(v[1] * static_cast<float>(height)) / 2 / scale;
                    v[2] = std::round(v[2] * 2) / 2;  // many equal depths
                }
                // About one position in 25 has one coordinate multiplied by a million, to exercise
                // huge screen coordinates and the bounding-box clamps.
                if (pick(25) == 0) v[pick(3)] *= 1e6f;
                mesh.positions.push_back(v);
            }
            for (int t = 0, triangles = 1 + pick(30); t < triangles; ++t) {
                // About one index in 40 may point up to two past the last position, to exercise
                // skipped triangles.
                auto index = [&] { return static_cast<std::uint32_t>(pick(positions + (pick(40) == 0 ? 2 : 0))); };
                mesh.triangles.push_back({index(), index(), index()});
            }
            // Colours outside 0..1 exercise the clamp in the channel byte.
            mesh.color = {uniform(-0.5f, 1.5f), uniform(-0.5f, 1.5f), uniform(-0.5f, 1.5f)};
            if (pick(2)) {
                const std::uint32_t tw = 1 + static_cast<std::uint32_t>(pick(5));
                const std::uint32_t th = 1 + static_cast<std::uint32_t>(pick(5));
                std::vector<std::uint8_t> rgba(static_cast<std::size_t>(tw) * th * 4);
                for (auto& byte : rgba) byte = static_cast<std::uint8_t>(rng());
                MeshTexture texture;
                texture.image = image_of(tw, th, std::move(rgba));
                for (int p = 0; p < positions; ++p) texture.uvs.push_back({uniform(-3, 3), uniform(-3, 3)});
                texture.factor = {uniform(-0.5f, 2), uniform(-0.5f, 2), uniform(-0.5f, 2)};
                texture.nearest = pick(2) == 0;
                // Wrap codes are drawn from 1 to 3 for each axis.
                texture.wrap_s = static_cast<std::uint8_t>(1 + pick(3));
                texture.wrap_t = static_cast<std::uint8_t>(1 + pick(3));
                mesh.texture = std::move(texture);
            }
            model.meshes.push_back(std::move(mesh));
        }
        Frame frame(width, height);
        frame.draw(&model, camera);
        const Reference expected = reference_render(width, height, model, camera);
        ASSERT_EQ(frame.pixels, expected.pixels) << "scene " << scene;
        ASSERT_EQ(frame.scratch.depth.size(), expected.depth.size());
        // Depths are compared bytewise, so signs of zero and NaN bit patterns must match too, not
        // just equal values.
        ASSERT_EQ(std::memcmp(frame.scratch.depth.data(), expected.depth.data(), expected.depth.size() * sizeof(float)), 0)
            << "scene " << scene;
    }
}

// ---------------------------------------------------------------- background and scratch

TEST(Render, BackgroundBands) {
    // A null model draws only the background, which isolates the band formula.
    struct Case {
        std::uint32_t height;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> rows;  // row, band
    } cases[] = {
        {10, {{0, 0}, {1, 1}, {4, 4}, {9, 9}}},
        {600, {{0, 0}, {59, 0}, {60, 1}, {539, 8}, {540, 9}, {599, 9}}},
        {3, {{0, 0}, {1, 3}, {2, 6}}},
    };
    for (const auto& c : cases) {
        Frame frame(7, c.height);
        frame.draw(nullptr, Camera{});
        for (auto [row, band] : c.rows)
            for (std::uint32_t x = 0; x < 7; ++x)
                ASSERT_EQ(frame.at(x, row), rgb(27 + band, 30 + band, 34 + band)) << c.height << " row " << row;
    }
}

TEST(Render, ScratchWithoutModelAndWithoutMeshes) {
    Frame frame(4, 3);
    // Without a model the depth scratch is left as it was, with any size.
    frame.scratch.depth = {1.0f, 2.0f};
    frame.draw(nullptr, Camera{});
    EXPECT_EQ(frame.scratch.depth, (std::vector<float>{1.0f, 2.0f}));

    // A model without meshes still resets the depth list to one infinity per pixel, 4 * 3 = 12.
    const Model empty;
    frame.draw(&empty, Camera{});
    EXPECT_EQ(frame.scratch.depth, std::vector<float>(12, INF));
    for (std::uint32_t y = 0; y < 3; ++y) EXPECT_TRUE(frame.is_background(0, y));

    // The depth list follows the buffer down as well as up.
    Frame small(2, 1);
    // The list is resized to the buffer even when it was larger, so 50 entries shrink to 2.
    small.scratch.depth.assign(50, 0.0f);
    small.draw(&empty, Camera{});
    EXPECT_EQ(small.scratch.depth, std::vector<float>(2, INF));
}

// ---------------------------------------------------------------- projection

TEST(Render, ProjectionWorkedNumbers) {
    // Straight on with scale 43 in 100 x 100: (1, 0, 0) goes to x = 50 - 43 = 7, (0, 1, 0) to y =
    // 7, and the depth equals z, so -1 lies in front of 1.
    const std::vector<Vec3> positions{{1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    // The screen list is appended to: what it held stays in front.
    std::vector<std::array<float, 3>> screen{{9, 9, 9}};
    const float ps = (100.0f * 0.43f) * 1.0f;
    // project_vertices appends to the list rather than replacing it, which is why the old entry
    // stays in front.
    project_vertices(positions, std::sin(0.0f), std::cos(0.0f), std::sin(0.0f), std::cos(0.0f), ps, 100, 100, screen);
    ASSERT_EQ(screen.size(), 5u);
    EXPECT_EQ(screen[0], (std::array<float, 3>{9, 9, 9}));
    EXPECT_EQ(screen[1], (std::array<float, 3>{7, 50, 0}));
    EXPECT_EQ(screen[2], (std::array<float, 3>{50, 7, 0}));
    EXPECT_LT(screen[3][2], screen[4][2]);
    // The sines and cosines are passed in by the caller; giving 0 and 1 directly gives the same
    // result as the sin and cos of 0.
    project_vertices(std::span(positions).first(1), 0.0f, 1.0f, 0.0f, 1.0f, ps, 100, 100, screen);
    ASSERT_EQ(screen.size(), 6u);
    EXPECT_EQ(screen[5], (std::array<float, 3>{7, 50, 0}));

    // Rendered: of two overlapping faces on the z axis, the one with the smaller z is in front.
    for (bool near_first : {true, false}) {
        Mesh near = rectangle(-0.3f, -0.3f, 0.3f, 0.3f, -0.5f, {1, 0, 0});
        Mesh far = rectangle(-0.3f, -0.3f, 0.3f, 0.3f, 0.5f, {0, 0, 1});
        // Both draw orders must leave red, the face at z -0.5, in front, so the depth test decides
        // rather than the order.
        const Model model = near_first ? model_of({near, far}) : model_of({far, near});
        Frame frame(100, 100);
        frame.draw(&model, Camera{0, 0, 1});
        EXPECT_EQ(frame.at(50, 50) & 0x0000FF, 0u);
        EXPECT_NE(frame.at(50, 50) & 0xFF0000, 0u);
    }
}

// A picture that is not its own mirror image: an L whose foot points to +x, and a red marker at
// +z in front of a blue one at -z. Seen from the front (+z, the yaw of a glTF model), +x is right,
// +y is up and +z is nearer; seen from behind, everything left-right swaps.
TEST(Render, ModelsKeepTheirHandedness) {
    const Vec3 white{1, 1, 1}, red{1, 0, 0}, blue{0, 0, 1};
    const Model model = model_of({rectangle(-0.5f, -0.5f, -0.2f, 0.5f, 0, white),   // bar
                                  rectangle(-0.2f, -0.5f, 0.5f, -0.2f, 0, white),   // foot
                                  rectangle(-0.1f, 0.1f, 0.1f, 0.4f, 0.25f, red),  // towards +z
                                  rectangle(-0.1f, 0.1f, 0.1f, 0.4f, -0.25f, blue)});
    // White needs equal red and blue bytes above 100; red needs green and blue at zero; blue needs
    // red and green at zero.
    auto is_white = [](std::uint32_t p) { return (p >> 16) == (p & 0xFF) && (p & 0xFF) > 100; };
    auto is_red = [](std::uint32_t p) { return (p >> 16) > 100 && (p & 0xFFFF) == 0; };
    auto is_blue = [](std::uint32_t p) { return (p & 0xFF) > 100 && (p >> 8) == 0; };

    Frame front(100, 100);
    // GLTF_YAW_OFFSET is the front view and yaw 0 the back; in 100 x 100 the pixels at 37 and 62
    // lie 13 columns either side of the centre.
    front.draw(&model, Camera{GLTF_YAW_OFFSET, 0, 1});
    EXPECT_TRUE(is_white(front.at(37, 37)));    // bar, upper left
    EXPECT_TRUE(front.is_background(62, 37));   // nothing upper right
    EXPECT_TRUE(is_white(front.at(62, 65)));    // foot, lower right
    EXPECT_TRUE(is_red(front.at(50, 40)));

    Frame back(100, 100);
    back.draw(&model, Camera{0, 0, 1});
    EXPECT_TRUE(back.is_background(37, 37));
    EXPECT_TRUE(is_white(back.at(62, 37)));
    EXPECT_TRUE(is_white(back.at(37, 65)));
    EXPECT_TRUE(is_blue(back.at(50, 40)));
}

// At zoom 0 the pixel scale is 0, every corner lands on the centre and d is 0, so each triangle is
// skipped.
TEST(Render, ZoomZeroDrawsOnlyTheBackground) {
    const Model model = model_of({rectangle(-1, -1, 1, 1, 0, {1, 1, 1})});
    Frame frame(20, 20);
    frame.draw(&model, Camera{0.3f, 0.2f, 0});
    for (std::uint32_t y = 0; y < 20; ++y)
        for (std::uint32_t x = 0; x < 20; ++x) ASSERT_TRUE(frame.is_background(x, y));
}

// ---------------------------------------------------------------- triangle rules

// A sliver whose left edge runs down the centres of column 50, with doubled area exactly `area`:
// its height is area * 2^15 and its width 2^-15 pixels.
TEST(Render, SmallestDrawnDoubledArea) {
    // With UNIT_ZOOM the corner at (-0.5, -0.5) lands on (50.5, 50.5), the centre of pixel (50,
    // 50), and the left edge runs straight up through the centres of column 50.
    for (auto [area, drawn] : {std::pair{0.001f, true}, std::pair{0.0009f, false}}) {
        // For area 0.001, tall is 32.768 pixels, so the sliver reaches from y 50.5 up to about
        // 17.7 and covers row 40's centre at 40.5.
        const float tall = area * 32768.0f;
        const Model model = model_of({mesh_of({{-0.5f, -0.5f, 0}, {-0.5f, tall - 0.5f, 0}, {-(0.5f + 0x1p-15f), -0.5f, 0}},
                                              {{0, 1, 2}})});
        Frame frame(100, 100);
        frame.draw(&model, Camera{0, 0, UNIT_ZOOM});
        const auto& s = frame.scratch.screen;
        ASSERT_EQ(s[0], (std::array<float, 3>{50.5f, 50.5f, 0}));
        const float d = (s[1][1] - s[0][1]) * (s[2][0] - s[0][0]) - (s[1][0] - s[0][0]) * (s[2][1] - s[0][1]);
        // The winding makes d negative; the renderer compares its absolute value with 0.001.
        ASSERT_EQ(d, -area);
        // The centre on the edge counts as covered, so the sliver draws column 50 exactly when its
        // area reaches 0.001.
        EXPECT_EQ(!frame.is_background(50, 40), drawn) << area;
        EXPECT_EQ(!frame.is_background(50, 50), drawn) << area;
        EXPECT_TRUE(frame.is_background(51, 40));
    }
}

TEST(Render, TriangleWithMissingVertexIsSkipped) {
    Mesh mesh = rectangle(-0.5f, -0.5f, 0.5f, 0.5f, 0, {1, 1, 1});
    // Only the triangle with index 4 is dropped; its sibling still draws.
    mesh.triangles = {{0, 1, 4}, {0, 2, 3}};  // 4 equals the vertex count
    const Model model = model_of({mesh});
    Frame frame(100, 100);
    frame.draw(&model, Camera{0, 0, 1});
    EXPECT_TRUE(frame.is_background(60, 66));   // would be inside 0-1-2
    EXPECT_FALSE(frame.is_background(40, 34));  // inside 0-2-3
}

TEST(Render, EqualDepthKeepsTheFirstDrawn) {
    // Depth 0 interpolates to exactly 0 whatever the weights.
    const Mesh first = rectangle(-0.5f, -0.5f, 0.3f, 0.3f, 0, {1, 0, 0});
    const Mesh second = rectangle(-0.3f, -0.3f, 0.5f, 0.5f, 0, {0, 1, 0});
    // The same two rectangles as one mesh, the second rectangle's corners appended after the
    // first's and its triangles offset by 4, so the tie is between triangles of a single mesh.
    Mesh both = first;
    both.triangles.insert(both.triangles.end(), {{4, 5, 6}, {4, 6, 7}});
    both.positions.insert(both.positions.end(), second.positions.begin(), second.positions.end());
    for (const Model& model : {model_of({first, second}), model_of({both})}) {
        Frame frame(100, 100);
        frame.draw(&model, Camera{0, 0, 1});
        // Both rectangles lie at depth 0 and overlap at the centre; red, drawn first, must keep
        // that pixel.
        EXPECT_EQ(frame.at(50, 50) & 0x00FF00, 0u);
        EXPECT_NE(frame.at(50, 50) & 0xFF0000, 0u);
    }
}

TEST(Render, BothWindingsGiveTheSamePicture) {
    const std::vector<Vec3> positions{{-0.6f, -0.4f, 0.2f}, {0.5f, -0.3f, -0.4f}, {0.1f, 0.7f, 0.1f}};
    Frame ccw(64, 48), cw(64, 48);
    const Model a = model_of({mesh_of(positions, {{0, 1, 2}}, {0.8f, 0.6f, 0.4f})});
    const Model b = model_of({mesh_of(positions, {{0, 2, 1}}, {0.8f, 0.6f, 0.4f})});
    ccw.draw(&a, Camera{0.45f, -0.3f, 1});
    cw.draw(&b, Camera{0.45f, -0.3f, 1});
    // Guards against a vacuous pass: the picture must not be a single colour, so the triangle is
    // actually on screen.
    EXPECT_NE(ccw.pixels, std::vector<std::uint32_t>(ccw.pixels.size(), ccw.pixels[0]));
    EXPECT_EQ(ccw.pixels, cw.pixels);
}

// A triangle around the origin lying across the given model-space normal.
Mesh facing(Vec3 n, Vec3 color) {
    // The triangle is built in double: a unit normal, a helper axis not parallel to it, two
    // perpendicular unit axes u and v from cross products, and three corners at radius 0.6 and
    // angles 0.3, 2.4 and 4.5. No gap between these angles reaches pi, so the triangle contains
    // the origin, which lands on pixel (50, 50) straight on.
    const double len = std::sqrt(double(n[0]) * n[0] + double(n[1]) * n[1] + double(n[2]) * n[2]);
    const double a[3] = {n[0] / len, n[1] / len, n[2] / len};
    // Any vector not parallel to n gives the plane's first axis.
    const double helper[3] = {std::fabs(a[0]) < 0.9 ? 1.0 : 0.0, std::fabs(a[0]) < 0.9 ? 0.0 : 1.0, 0.0};
    double u[3] = {a[1] * helper[2] - a[2] * helper[1], a[2] * helper[0] - a[0] * helper[2],
                   a[0] * helper[1] - a[1] * helper[0]};
    const double ul = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    for (double& c : u) c /= ul;
    const double v[3] = {a[1] * u[2] - a[2] * u[1], a[2] * u[0] - a[0] * u[2], a[0] * u[1] - a[1] * u[0]};
    std::vector<Vec3> corners;
    for (double angle : {0.3, 2.4, 4.5}) {
        const double c = 0.6 * std::cos(angle), s = 0.6 * std::sin(angle);
        corners.push_back({float(c * u[0] + s * v[0]), float(c * u[1] + s * v[1]), float(c * u[2] + s * v[2])});
    }
    return mesh_of(corners, {{0, 1, 2}}, color);
}

TEST(Render, ShadeAtTheLightAndEdgeOn) {
    // Straight on, screen space is model space with x and y negated, so these model normals are
    // the light direction and a direction across it.
    struct Case {
        Vec3 normal;
        std::uint32_t channel;
    } cases[] = {{{0.35f, 0.55f, -0.76f}, 255}, {{-0.76f, 0.0f, -0.35f}, 71}};
    for (const auto& c : cases) {
        const Model model = model_of({facing(c.normal, {1, 1, 1})});
        Frame frame(100, 100);
        frame.draw(&model, Camera{0, 0, 1});
        EXPECT_EQ(frame.at(50, 50), rgb(c.channel, c.channel, c.channel));
    }
    EXPECT_EQ(channel_byte(1.0f, 1.00094f), 255u);
    EXPECT_EQ(channel_byte(1.0f, 0.28f), 71u);
}

// The byte truncates rather than rounds: 0.5 gives 127.5 and 127, 0.999 gives 254.7 and 254. A NaN
// in either argument gives 0.
TEST(Render, ChannelByteClampsAndZeroesNaN) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float value, shade;
        std::uint32_t byte;
    } cases[] = {{1.5f, 1.0f, 255}, {-0.2f, 1.0f, 0}, {0.5f, 1.0f, 127}, {nan, 1.0f, 0}, {1.0f, nan, 0},
                 {1.0f, 1.00094f, 255}, {0.999f, 1.0f, 254}};
    for (const auto& c : cases) EXPECT_EQ(channel_byte(c.value, c.shade), c.byte) << c.value << " " << c.shade;

    // Facing the light, colour (1.5, -0.2, 1) clamps per channel to 255, 0 and 255.
    const Model model = model_of({facing({0.35f, 0.55f, -0.76f}, {1.5f, -0.2f, 1.0f})});
    Frame frame(100, 100);
    frame.draw(&model, Camera{0, 0, 1});
    EXPECT_EQ(frame.at(50, 50), rgb(255, 0, 255));
}

TEST(Render, OnePixelBuffer) {
    const Model model = model_of({rectangle(-0.5f, -0.5f, 0.5f, 0.5f, 0, {1, 1, 1})});
    Frame frame(1, 1);
    frame.draw(&model, Camera{0, 0, 1});
    // In a 1 x 1 buffer the only sample is the centre (0.5, 0.5), which the square covers.
    EXPECT_NE(frame.at(0, 0), background(0, 1));
    frame.draw(nullptr, Camera{});
    EXPECT_EQ(frame.at(0, 0), rgb(27, 30, 34));
}

TEST(Render, TexturedMeshIgnoresItsColor) {
    Mesh mesh = facing({0.35f, 0.55f, -0.76f}, {0, 0, 0});
    add_texture(mesh, image_of(1, 1, {255, 255, 255, 0}));
    const Model model = model_of({mesh});
    Frame frame(100, 100);
    frame.draw(&model, Camera{0, 0, 1});
    // White texel, factor 1: the display value is 0.99999994, so even above shade 1 it stays 255.
    EXPECT_EQ(frame.at(50, 50), rgb(255, 255, 255));
}

// ---------------------------------------------------------------- no pinholes

void expect_no_background(const Frame& frame, auto inside) {
    // Every pixel whose centre the predicate calls inside must be drawn; counting them makes an
    // always-false predicate fail instead of passing silently.
    int checked = 0;
    for (std::uint32_t y = 0; y < frame.height; ++y)
        for (std::uint32_t x = 0; x < frame.width; ++x) {
            if (!inside(x + 0.5, y + 0.5)) continue;
            ++checked;
            ASSERT_FALSE(frame.is_background(x, y)) << "pinhole at " << x << ", " << y;
        }
    EXPECT_GT(checked, 0);
}

// The limits of the projected corners, for pictures whose outline is a rectangle.
auto inside_projected_box(const Frame& frame) {
    // Reads the screen list left by the frame's last draw, so it only describes a one-mesh model
    // drawn just before. The 0.001 margin leaves out centres lying on the outline itself.
    double x0 = INF, x1 = -INF, y0 = INF, y1 = -INF;
    for (const auto& s : frame.scratch.screen) {
        x0 = std::min<double>(x0, s[0]), x1 = std::max<double>(x1, s[0]);
        y0 = std::min<double>(y0, s[1]), y1 = std::max<double>(y1, s[1]);
    }
    return [=](double x, double y) { return x > x0 + 1e-3 && x < x1 - 1e-3 && y > y0 + 1e-3 && y < y1 - 1e-3; };
}

// Half side 0.70710677 is a unit square as the loader normalises it; its diagonal runs through
// pixel centres only up to rounding.
TEST(RenderCoverage, StraightOnSquareHasNoPinholes) {
    // Three sizes, both diagonals, flat and textured, and the front and back views.
    for (float half : {0.5f, 0.6f, 0.70710677f})
        for (std::vector<Triangle> split : {std::vector<Triangle>{{0, 1, 2}, {0, 2, 3}}, {{0, 1, 3}, {1, 2, 3}}})
            for (bool textured : {false, true})
                for (float yaw : {0.0f, GLTF_YAW_OFFSET}) {
                    Mesh square = rectangle(-half, -half, half, half, 0, {1, 1, 1});
                    square.triangles = split;
                    if (textured) add_texture(square, image_of(1, 1, {200, 100, 50, 255}));
                    const Model model = model_of({square});
                    Frame frame(100, 100);
                    frame.draw(&model, Camera{yaw, 0, 1});
                    expect_no_background(frame, inside_projected_box(frame));
                }
}

// A box with two triangles per face, textured as in the studio's preset views.
TEST(RenderCoverage, BoxInItsAxisViewsHasNoPinholes) {
    // Vertex i takes + or - half on each axis from its bits 0, 1 and 2, and its uv from bits 0 and
    // 1; the five cameras look along +z, x, -z and straight down and up.
    for (float half : {0.5f, 0.57735026f, 0.6f, 0.70710677f}) {  // 0.57735026: a cube as the loader normalises it
    Mesh box;
    for (int i = 0; i < 8; ++i) box.positions.push_back({i & 1 ? half : -half, i & 2 ? half : -half, i & 4 ? half : -half});
    box.triangles = {{0, 1, 3}, {0, 3, 2}, {4, 6, 7}, {4, 7, 5}, {0, 4, 5}, {0, 5, 1},
                     {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}};
    // Two texels, one red and one blue, so the filtered colour varies across each face.
    add_texture(box, image_of(2, 1, {255, 0, 0, 255, 0, 0, 255, 255}));
    for (std::size_t i = 0; i < box.positions.size(); ++i) box.texture->uvs[i] = {i & 1 ? 1.0f : 0.0f, i & 2 ? 1.0f : 0.0f};
    const Model model = model_of({box});
    for (const Camera camera : {Camera{0, 0, 1}, Camera{PI / 2, 0, 1}, Camera{PI, 0, 1}, Camera{0, PI / 2, 1},
                                Camera{0, -PI / 2, 1}}) {
        Frame frame(100, 100);
        frame.draw(&model, camera);
        expect_no_background(frame, inside_projected_box(frame));
    }
    }
}

// Closed "pillows": a front and a back sheet over the same jittered lattice, the back one wound
// the other way round (first two corners swapped) as a closed surface is. The lattice points sit on half pixels up to the
// rounding of the projection, so shared edges run through pixel centres or within rounding of
// them, and both sheets round alike.
TEST(RenderCoverage, RandomLatticeSurfacesHaveNoPinholes) {
    // A fixed seed; the five spacings cycle three times.
    std::mt19937 rng(7);
    for (int round = 0; round < 15; ++round) {
        const int spacing = std::array{4, 8, 10, 16, 20}[round % 5];  // pixels
        const int cells = 80 / spacing;
        // Jitter moves inner points by at most a quarter of the spacing each way: spacing 4 gives
        // cells 20, side 21 and jitter from -1 to 1.
        const int reach = spacing / 4;  // jitter in half pixels that cannot fold a cell
        const auto side = static_cast<std::uint32_t>(cells + 1);
        Mesh mesh;
        for (int sheet = 0; sheet < 2; ++sheet)
            for (int j = 0; j <= cells; ++j)
                for (int i = 0; i <= cells; ++i) {
                    // Outline points are never jittered and stay at depth 0, so both sheets share
                    // them exactly; inner points sit 1 to 8 units in front of or behind the plane.
                    const bool edge = i == 0 || j == 0 || i == cells || j == cells;
                    auto jitter = [&] {
                        return edge ? 0 : static_cast<int>(rng() % (2 * reach + 1)) - reach;
                    };
                    const float z = edge ? 0.0f : (sheet ? 1.0f : -1.0f) * (1 + static_cast<float>(rng() % 8));
                    if (sheet == 0) {
                        // Lattice units are mapped so that at UNIT_ZOOM scale the grid spans 80
                        // pixels of the 100 x 100 buffer.
                        mesh.positions.push_back({(-80.0f + 2.0f * static_cast<float>(spacing * i + jitter())) / 86.0f,
                                                  (-80.0f + 2.0f * static_cast<float>(spacing * j + jitter())) / 86.0f,
                                                  z / 43.0f});
                    } else {
                        // The back sheet copies the front point's x and y and changes only its
                        // depth.
                        Vec3 p = mesh.positions[j * side + i];
                        p[2] = z / 43.0f;
                        mesh.positions.push_back(p);
                    }
                }
        for (std::uint32_t j = 0; j + 1 < side; ++j)
            for (std::uint32_t i = 0; i + 1 < side; ++i) {
                // a, b, c and d are the cell's corners in order around it; each cell is split
                // along one of its two diagonals at random.
                const std::uint32_t a = j * side + i, b = a + 1, c = a + side + 1, d = a + side;
                const std::vector<Triangle> front =
                    rng() % 2 ? std::vector<Triangle>{{a, b, c}, {a, c, d}} : std::vector<Triangle>{{a, b, d}, {b, c, d}};
                for (Triangle t : front) {
                    // Any corner may come first: the shared edge then takes every place in turn.
                    std::rotate(t.begin(), t.begin() + rng() % 3, t.end());
                    mesh.triangles.push_back(t);
                    // The back sheet shares the outline, which closes the surface.
                    auto back = [&](std::uint32_t v) {
                        const std::uint32_t vi = v % side, vj = v / side;
                        const bool edge = vi == 0 || vj == 0 || vi == side - 1 || vj == side - 1;
                        // Inner vertices of the back sheet follow all side * side front vertices;
                        // outline vertices are shared between the sheets.
                        return edge ? v : v + side * side;
                    };
                    // Swapping the first two corners reverses the winding, as the back of a closed
                    // surface is wound.
                    mesh.triangles.push_back({back(t[1]), back(t[0]), back(t[2])});
                }
            }
        // A random draw order, so coverage cannot depend on which triangle of a shared edge comes
        // first.
        std::shuffle(mesh.triangles.begin(), mesh.triangles.end(), rng);
        const Model model = model_of({mesh});
        Frame frame(100, 100);
        frame.draw(&model, Camera{rng() % 2 ? 0.0f : GLTF_YAW_OFFSET, 0, 1});
        expect_no_background(frame, inside_projected_box(frame));
    }
}

// Subdivided icosahedron on the unit sphere: a closed convex surface.
Mesh icosphere(int levels) {
    // Twelve icosahedron corners from the golden ratio and its twenty faces; each level splits
    // every face into four.
    const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
    Mesh mesh;
    mesh.positions = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                      {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    mesh.triangles = {{0, 11, 5}, {0, 5, 1}, {0, 1, 7}, {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
                      {11, 10, 2}, {10, 7, 6}, {7, 1, 8}, {3, 9, 4}, {3, 4, 2}, {3, 2, 6}, {3, 6, 8},
                      {3, 8, 9}, {4, 9, 5}, {2, 4, 11}, {6, 2, 10}, {8, 6, 7}, {9, 8, 1}};
    for (int level = 0; level < levels; ++level) {
        std::vector<Triangle> next;
        std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> middles;
        auto middle = [&](std::uint32_t a, std::uint32_t b) {
            // Midpoints are cached by the unordered edge, so the two faces sharing an edge also
            // share its new vertex and leave no crack; two levels give 20 * 16 = 320 faces.
            const auto key = std::minmax(a, b);
            auto [it, added] = middles.try_emplace(key, static_cast<std::uint32_t>(mesh.positions.size()));
            if (added) {
                const Vec3 p = mesh.positions[a], q = mesh.positions[b];
                mesh.positions.push_back({(p[0] + q[0]) / 2, (p[1] + q[1]) / 2, (p[2] + q[2]) / 2});
            }
            return it->second;
        };
        for (const Triangle& f : mesh.triangles) {
            const std::uint32_t ab = middle(f[0], f[1]), bc = middle(f[1], f[2]), ca = middle(f[2], f[0]);
            next.insert(next.end(), {{f[0], ab, ca}, {f[1], bc, ab}, {f[2], ca, bc}, {ab, bc, ca}});
        }
        mesh.triangles = std::move(next);
    }
    // Pushing every vertex out to unit length keeps the surface convex.
    for (Vec3& p : mesh.positions) {
        const float len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        for (float& c : p) c /= len;
    }
    return mesh;
}

TEST(RenderCoverage, RandomConvexSurfacesHaveNoPinholes) {
    std::mt19937 rng(11);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    const Mesh sphere = icosphere(2);
    for (int round = 0; round < 20; ++round) {
        Mesh mesh = sphere;
        // Scaling each axis by 0.3 to 1 gives an ellipsoid, which is still convex.
        const Vec3 scale{uniform(0.3f, 1), uniform(0.3f, 1), uniform(0.3f, 1)};
        for (Vec3& p : mesh.positions)
            for (int k = 0; k < 3; ++k) p[k] *= scale[k];
        const Model model = model_of({mesh});
        Frame frame(64, 48);
        frame.draw(&model, Camera{uniform(-4, 4), uniform(-2, 2), uniform(0.5f, 2.5f)});
        // Convex hull of the projected corners (monotone chain, counter-clockwise in y-down space).
        std::vector<std::pair<double, double>> points;
        for (const auto& s : frame.scratch.screen) points.emplace_back(s[0], s[1]);
        std::sort(points.begin(), points.end());
        auto cross = [](auto o, auto a, auto b) {
            return (a.first - o.first) * (b.second - o.second) - (a.second - o.second) * (b.first - o.first);
        };
        std::vector<std::pair<double, double>> hull(2 * points.size());
        std::size_t k = 0;
        for (std::size_t i = 0; i < points.size(); ++i) {
            while (k >= 2 && cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
            hull[k++] = points[i];
        }
        for (std::size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
            while (k >= lower && cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
            hull[k++] = points[i];
        }
        // The chain ends on its starting point again, so the last entry is dropped.
        hull.resize(k - 1);
        expect_no_background(frame, [&](double x, double y) {
            for (std::size_t i = 0; i < hull.size(); ++i) {
                const auto a = hull[i], b = hull[(i + 1) % hull.size()];
                const double len = std::hypot(b.first - a.first, b.second - a.second);
                // A centre counts as inside only if it lies at least 0.05 pixels within every hull
                // edge, leaving out centres on or very near the outline.
                if (cross(a, b, std::pair{x, y}) / len < 0.05) return false;
            }
            return true;
        });
    }
}

}  // namespace
}  // namespace kalvix
