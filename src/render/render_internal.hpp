#pragma once
// The renderer's parts, open to its tests: projection, shading and texture sampling.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "base/cancel.hpp"
#include "render/render.hpp"

namespace kalvix {

// Screen space: x right, y down, z is depth growing away from the viewer. Deliberately not
// normalised; the shade uses it as it stands.
inline constexpr Vec3 LIGHT_DIRECTION{-0.35f, -0.55f, -0.76f};

// Clamps value to [0, 1], scales by shade and 255, truncates to a byte value.
std::uint32_t channel_byte(float value, float shade);

// Appends screen x, screen y and depth for each position, in position order.
void project_vertices(std::span<const Vec3> positions, float sin_yaw, float cos_yaw, float sin_pitch,
                      float cos_pitch, float pixel_scale, std::uint32_t width, std::uint32_t height,
                      std::vector<std::array<float, 3>>& screen);

// render_with_cancel asking cancelled instead of reading a flag, at the same points.
bool render_until(RenderScratch& scratch, std::span<std::uint32_t> pixels, std::uint32_t width,
                  std::uint32_t height, const Model* model, const Camera& camera, CancelCheck cancelled);

// ---------------------------------------------------------------- texture sampling

struct SrgbTables {
    std::array<float, 256> to_linear;  // sRGB byte -> linear light
    std::array<float, 4097> to_srgb;   // linear i / 4096 -> display value, both ends included
};

// Built on the first call, once per process; safe when several threads make that first call.
const SrgbTables& srgb_tables();

// Folds a texture coordinate into [0, 1] by a wrap code (1 clamp, 2 mirrored repeat, 3 repeat).
float wrap_coordinate(float value, std::uint8_t code);

// Brings a bilinear neighbour index into the picture: repeat wraps, the other codes clamp.
std::uint32_t wrap_index(std::int64_t index, std::uint32_t size, std::uint8_t code);

std::array<std::uint8_t, 3> texel_rgb(const TextureImage& picture, std::uint32_t column, std::uint32_t row);

float linear_to_srgb(const SrgbTables& tables, float value);

// The shaded pixel of a textured triangle at weights w0, w1, w2 of its corners a, b, c.
std::uint32_t texture_color(const MeshTexture& texture, const SrgbTables& tables, Vec2 ta, Vec2 tb, Vec2 tc,
                            float w0, float w1, float w2, float shade);

}  // namespace kalvix
