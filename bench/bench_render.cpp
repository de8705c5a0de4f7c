// render of a generated 1,000,000-triangle closed surface into 800 x 600, untextured and with a
// 1024 x 1024 bilinear texture.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>

#include "model/model.hpp"
#include "render/render.hpp"

namespace {

using namespace kalvix;

// Frame size in pixels. 800 x 600 gives 480,000 pixels, which sizes `pixels` and is the range
// scanned in the depth buffer after the timed loop.
constexpr std::uint32_t WIDTH = 800;
constexpr std::uint32_t HEIGHT = 600;
// There is one vertex per (ring, tube) grid point: 1000 x 500 = 500,000 positions, and twice that
// many triangles.
constexpr std::uint32_t AROUND = 1000;  // segments around the ring
constexpr std::uint32_t ACROSS = 500;   // segments around the tube

// A bumpy torus: closed, every corner shared by six triangles, 2 * AROUND * ACROSS triangles.
Mesh bumpy_torus(bool textured) {
    constexpr double TAU = 2 * std::numbers::pi;
    Mesh mesh;
    mesh.positions.reserve(AROUND * ACROSS);
    MeshTexture texture;
    for (std::uint32_t i = 0; i < AROUND; ++i) {
        const double a = TAU * i / AROUND;
        for (std::uint32_t j = 0; j < ACROSS; ++j) {
            const double b = TAU * j / ACROSS;
            // The tube radius swings by 0.04 around 0.4. Because 7 and 5 are whole numbers, the
            // bump pattern is periodic in both angles, so the shape matches up where the index
            // wraps back to 0.
            const double r = 0.4 + 0.04 * std::sin(7 * a) * std::sin(5 * b);
            // This is the distance from the y axis. The ring lies in the xz plane and the tube's
            // height goes into y.
            const double ring = 1.0 + r * std::cos(b);
            mesh.positions.push_back({static_cast<float>(ring * std::cos(a)), static_cast<float>(r * std::sin(b)),
                                      static_cast<float>(ring * std::sin(a))});
            // u covers 0..8 around the ring and v covers 0..2 around the tube, so the 1024 x 1024
            // image tiles about 8 by 2 times over the surface, repeated in s and mirrored in t.
            if (textured) texture.uvs.push_back({8.0f * i / AROUND, 2.0f * j / ACROSS});
        }
    }
    mesh.triangles.reserve(2 * AROUND * ACROSS);
    for (std::uint32_t i = 0; i < AROUND; ++i)
        for (std::uint32_t j = 0; j < ACROSS; ++j) {
            // These are the four corners of grid cell (i, j). The modulo wraps the last row and
            // column to index 0, which closes the surface. For i = 999, j = 499: a = 499999, b =
            // 499500, c = 0, d = 499.
            const std::uint32_t a = i * ACROSS + j;
            const std::uint32_t b = i * ACROSS + (j + 1) % ACROSS;
            const std::uint32_t c = ((i + 1) % AROUND) * ACROSS + (j + 1) % ACROSS;
            const std::uint32_t d = ((i + 1) % AROUND) * ACROSS + j;
            // Each cell is split along its a-c diagonal into two triangles, giving 2 * AROUND *
            // ACROSS triangles in total.
            mesh.triangles.push_back({a, b, c});
            mesh.triangles.push_back({a, c, d});
        }
    if (textured) {
        auto image = std::make_shared<TextureImage>();
        image->width = 1024;
        image->height = 1024;
        // The image is stored row-major with 4 bytes (RGBA) per texel.
        image->rgba.resize(1024 * 1024 * 4);
        for (std::uint32_t y = 0; y < 1024; ++y)
            for (std::uint32_t x = 0; x < 1024; ++x) {
                std::uint8_t* p = &image->rgba[(y * 1024 + x) * 4];
                // The checker squares are 64 texels wide. check is set when x/64 and y/64 differ
                // in parity; for example x = 70, y = 10 gives 1 ^ 0 = 1.
                const bool check = ((x / 64) ^ (y / 64)) & 1;
                // Unchecked texels get gradients: x / 4 and y / 4 reach 255 at 1023, and (x + y) /
                // 8 also tops out at 255.
                p[0] = static_cast<std::uint8_t>(check ? 230 : x / 4);
                p[1] = static_cast<std::uint8_t>(check ? 200 : y / 4);
                p[2] = static_cast<std::uint8_t>((x + y) / 8);
                p[3] = 255;
            }
        texture.image = std::move(image);
        texture.factor = {1.0f, 0.9f, 0.8f};
        texture.nearest = false;
        texture.wrap_s = WRAP_REPEAT;
        texture.wrap_t = WRAP_MIRRORED_REPEAT;
        mesh.texture = std::move(texture);
    }
    return mesh;
}

Model surface(bool textured) {
    Model model;
    model.meshes.push_back(bumpy_torus(textured));
    // If normalize_model fails, the program aborts, so no timing ever runs on a model it rejected.
    if (!normalize_model(model.meshes)) std::abort();
    return model;
}

// render, or the preview's render_with_cancel with a flag that stays clear.
void run(benchmark::State& state, bool textured, bool with_cancel = false) {
    const Model model = surface(textured);
    const Camera camera = start_camera(model.yaw_offset);
    RenderScratch scratch;
    std::vector<std::uint32_t> pixels(WIDTH * HEIGHT);
    // The flag is const and false, so render_with_cancel runs every frame to the end. This makes
    // its timing directly comparable with plain render.
    const std::atomic<bool> cancel{false};
    render(scratch, pixels, WIDTH, HEIGHT, &model, camera);  // warm: scratch at full size
    for (auto _ : state) {
        if (with_cancel) {
            render_with_cancel(scratch, pixels, WIDTH, HEIGHT, &model, camera, cancel);
        } else {
            render(scratch, pixels, WIDTH, HEIGHT, &model, camera);
        }
        // These keep the compiler from dropping the pixel writes of a frame nobody reads.
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    // After the loop, scratch holds the last frame's depth. A pixel counts as drawn when its depth
    // is anything but INFINITY.
    std::size_t drawn = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) drawn += scratch.depth[i] != INFINITY;
    // The triangle count is read from the mesh after normalize_model, so it reflects what was
    // actually rendered.
    state.counters["triangles"] = static_cast<double>(model.meshes[0].triangles.size());
    state.counters["drawn_pixels"] = static_cast<double>(drawn);
}

// Four variants cover untextured and textured, each with plain render and with the cancellable
// render.
void BM_RenderSurface(benchmark::State& state) { run(state, false); }
void BM_RenderTexturedSurface(benchmark::State& state) { run(state, true); }
void BM_RenderSurfaceWithCancel(benchmark::State& state) { run(state, false, true); }
void BM_RenderTexturedSurfaceWithCancel(benchmark::State& state) { run(state, true, true); }

// The machine is shared: the fastest of several repetitions is the figure to read.
double fastest(const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); }

// Each benchmark runs 8 repetitions of at least 0.5 s each. The "min" statistic from fastest is
// reported beside the library's usual aggregates.
BENCHMARK(BM_RenderSurface)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(8)->ComputeStatistics("min", fastest);
BENCHMARK(BM_RenderTexturedSurface)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->Repetitions(8)
    ->ComputeStatistics("min", fastest);
BENCHMARK(BM_RenderSurfaceWithCancel)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->Repetitions(8)
    ->ComputeStatistics("min", fastest);
BENCHMARK(BM_RenderTexturedSurfaceWithCancel)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->Repetitions(8)
    ->ComputeStatistics("min", fastest);

}  // namespace

// BENCHMARK_MAIN supplies main, which parses the benchmark flags and runs every registration
// above.
BENCHMARK_MAIN();
