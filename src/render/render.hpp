#pragma once
// The software renderer: draws a Model seen through a Camera into a 0x00RRGGBB pixel buffer.
#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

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

}  // namespace kalvix
