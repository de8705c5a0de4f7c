#pragma once
// The software renderer: draws a Model seen through a Camera into a 0x00RRGGBB pixel buffer.
#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "base/cancel.hpp"
#include "model/model.hpp"

namespace kalvix {

struct Camera {
    float yaw = 0.0f;
    float pitch = 0.0f;
    float zoom = 1.0f;
};

// The start and reset camera of every program for a model with the given yaw offset.
inline Camera start_camera(float yaw_offset) { return Camera{yaw_offset + 0.45f, -0.3f, 1.0f}; }

// Caller-owned buffers reused from frame to frame; contents are meaningless between calls.
struct RenderScratch {
    std::vector<float> depth;
    std::vector<std::array<float, 3>> screen;
};

// Screen space: x right, y down, z is depth growing away from the viewer. Deliberately not
// normalised; the shade uses it as it stands.
inline constexpr Vec3 LIGHT_DIRECTION{-0.35f, -0.55f, -0.76f};

// Clamps value to [0, 1], scales by shade and 255, truncates to a byte value.
std::uint32_t channel_byte(float value, float shade);

// Appends screen x, screen y and depth for each position, in position order.
void project_vertices(std::span<const Vec3> positions, float sin_yaw, float cos_yaw, float sin_pitch,
                      float cos_pitch, float pixel_scale, std::uint32_t width, std::uint32_t height,
                      std::vector<std::array<float, 3>>& screen);

// Preconditions: width >= 1, height >= 1, pixels.size() == width * height, and the mesh
// invariants of a loaded model.
void render(RenderScratch& scratch, std::span<std::uint32_t> pixels, std::uint32_t width, std::uint32_t height,
            const Model* model, const Camera& camera);

// render, giving up between triangles once cancel is set: it is read before each mesh and before
// every 64th triangle of a mesh (0, 64, 128, ...). False when it stopped; the buffers then hold a
// partial picture. True when everything was drawn (or there was nothing to draw), and the pixels
// are then exactly those of render.
bool render_with_cancel(RenderScratch& scratch, std::span<std::uint32_t> pixels, std::uint32_t width,
                        std::uint32_t height, const Model* model, const Camera& camera,
                        const std::atomic<bool>& cancel);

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
