// Load times of a generated 1M-triangle GLB, without and with a 1024 x 1024 PNG base-colour
// texture: load_model (reader, scene walk, texture decode, checks and normalisation) against
// the comparison libraries when they are installed. Prints the ratios at the end.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "load/load_model.hpp"
#include "model/model.hpp"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#ifdef KALVIX_HAVE_TINYGLTF
// The peer is compiled here, with the same flags as the rest, and uses the same image decoder.
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_INCLUDE_STB_IMAGE
#define TINYGLTF_NO_INCLUDE_STB_IMAGE_WRITE
#include <tiny_gltf.h>
#endif

#ifdef KALVIX_HAVE_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#endif

namespace {

namespace fs = std::filesystem;

constexpr int GRID = 708;  // 707 x 707 cells of two triangles: 999,698 triangles
// Sides of the embedded texture in pixels. Its RGBA buffer is 1024 x 1024 x 4 = 4,194,304 bytes
// before PNG compression.
constexpr int TEXTURE_SIDE = 1024;

// Copies the object's bytes as they lie in memory, so numbers written through it, as by put_u32,
// come out in the host's byte order.
void append(std::vector<std::uint8_t>& out, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) { append(out, &v, 4); }

// Adds fill bytes until the size is a multiple of 4. For example, 13 bytes gain 3 and 16 bytes
// gain none.
void pad4(std::vector<std::uint8_t>& out, std::uint8_t fill) {
    while (out.size() % 4 != 0) out.push_back(fill);
}

// A picture with gradients, edges and some noise, compressed as an ordinary PNG.
std::vector<std::uint8_t> texture_png() {
    std::vector<std::uint8_t> rgba(std::size_t{TEXTURE_SIDE} * TEXTURE_SIDE * 4);
    // A fixed seed, so every run encodes the same picture and the PNG, and with it the file, keeps
    // the same size.
    std::uint32_t seed = 12345;
    for (int y = 0; y < TEXTURE_SIDE; ++y) {
        for (int x = 0; x < TEXTURE_SIDE; ++x) {
            seed = seed * 1664525u + 1013904223u;
            // The seed's top four bits give 0..15, shifted to -8..7. This noise is added to every
            // colour channel before clamping.
            const int noise = static_cast<int>(seed >> 28) - 8;
            auto* p = &rgba[(std::size_t{static_cast<std::size_t>(y)} * TEXTURE_SIDE + x) * 4];
            const double wave = std::sin(x * 0.02) * std::cos(y * 0.015);
            p[0] = static_cast<std::uint8_t>(std::clamp(128 + static_cast<int>(100 * wave) + noise, 0, 255));
            // Green alternates in 64-pixel squares. At x=70, y=10 the sum 1+0 is odd, giving 200;
            // at x=10, y=10 it is 0, giving 60.
            p[1] = static_cast<std::uint8_t>(std::clamp(((x / 64 + y / 64) % 2 ? 200 : 60) + noise, 0, 255));
            // Blue ramps across x: x=512 gives 512*255/1024 = 127.
            p[2] = static_cast<std::uint8_t>(std::clamp(x * 255 / TEXTURE_SIDE + noise, 0, 255));
            p[3] = 255;
        }
    }
    int size = 0;
    // The row stride is TEXTURE_SIDE*4 bytes, and size receives the PNG's length. The buffer comes
    // from stb's allocator, so it is copied out and then released with STBIW_FREE.
    unsigned char* png = stbi_write_png_to_mem(rgba.data(), TEXTURE_SIDE * 4, TEXTURE_SIDE, TEXTURE_SIDE, 4, &size);
    std::vector<std::uint8_t> out(png, png + size);
    STBIW_FREE(png);
    return out;
}

// Builds the binary chunk first, because the JSON needs its offsets and lengths. It then writes
// the JSON and wraps both in the GLB header and chunk headers.
std::vector<std::uint8_t> grid_glb(bool textured) {
    std::vector<std::uint8_t> bin;
    // 708 x 708 = 501,264 vertices at 12 bytes each, so the positions take 6,015,168 bytes.
    const std::size_t vertex_count = std::size_t{GRID} * GRID;
    for (int y = 0; y < GRID; ++y) {
        for (int x = 0; x < GRID; ++x) {
            const float p[3] = {static_cast<float>(x), static_cast<float>(y),
                                static_cast<float>(std::sin(x * 0.05) * std::cos(y * 0.05) * 20.0)};
            append(bin, p, sizeof p);
        }
    }
    const std::size_t positions_length = bin.size();
    // Indices follow the positions directly, so both values are 6,015,168. That is a multiple of
    // 4, as the u32 indices need.
    const std::size_t indices_offset = bin.size();
    // The loops stop one short of the edge, so each cell's corner a has a right neighbour b, a
    // lower neighbour c and a diagonal d. Each cell becomes two triangles, a,b,d and a,d,c.
    for (std::uint32_t y = 0; y + 1 < GRID; ++y) {
        for (std::uint32_t x = 0; x + 1 < GRID; ++x) {
            const std::uint32_t a = y * GRID + x, b = a + 1, c = a + GRID, d = c + 1;
            for (std::uint32_t i : {a, b, d, a, d, c}) put_u32(bin, i);
        }
    }
    // 707 x 707 cells x 6 = 2,999,094 indices.
    const std::size_t index_count = (bin.size() - indices_offset) / 4;
    std::size_t uv_offset = 0, image_offset = 0, image_length = 0;
    if (textured) {
        uv_offset = bin.size();
        for (int y = 0; y < GRID; ++y) {
            for (int x = 0; x < GRID; ++x) {
                // Dividing by GRID-1 maps the first and last columns to exactly 0 and 1: x=707
                // gives 1.0.
                const float uv[2] = {static_cast<float>(x) / (GRID - 1), static_cast<float>(y) / (GRID - 1)};
                append(bin, uv, sizeof uv);
            }
        }
        image_offset = bin.size();
        const auto png = texture_png();
        append(bin, png.data(), png.size());
        image_length = png.size();
        // Zero-pads the end of the PNG so the chunk length stays a multiple of 4. image_length
        // keeps the unpadded size, which the image's bufferView declares.
        pad4(bin, 0);
    }

    // 707 is the largest x and y, written as the accessor's max. z is sin*cos*20, so it stays
    // within the declared -20..20.
    const float extent = static_cast<float>(GRID - 1);
    std::string json = R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)";
    json += R"("meshes":[{"primitives":[{"attributes":{"POSITION":0)";
    // The textured primitive also names accessor 2 as TEXCOORD_0 and material 0. The accessor and
    // bufferView lists below must keep this order for those indices to match.
    json += textured ? R"(,"TEXCOORD_0":2},"indices":1,"material":0}]}],)" : R"(},"indices":1}]}],)";
    json += R"("accessors":[{"bufferView":0,"componentType":5126,"count":)" + std::to_string(vertex_count) +
            R"(,"type":"VEC3","min":[0,0,-20],"max":[)" + std::to_string(extent) + "," + std::to_string(extent) +
            R"(,20]},{"bufferView":1,"componentType":5125,"count":)" + std::to_string(index_count) +
            R"(,"type":"SCALAR"})";
    if (textured) {
        json += R"(,{"bufferView":2,"componentType":5126,"count":)" + std::to_string(vertex_count) +
                R"(,"type":"VEC2"})";
    }
    // bufferView 0 holds the positions and 1 the indices. In the textured file, 2 holds the UVs
    // (vertex_count*8 bytes) and 3 holds the PNG, which images[0] refers to.
    json += R"(],"bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":)" + std::to_string(positions_length) +
            R"(},{"buffer":0,"byteOffset":)" + std::to_string(indices_offset) + R"(,"byteLength":)" +
            std::to_string(index_count * 4) + "}";
    if (textured) {
        json += R"(,{"buffer":0,"byteOffset":)" + std::to_string(uv_offset) + R"(,"byteLength":)" +
                std::to_string(vertex_count * 8) + R"(},{"buffer":0,"byteOffset":)" + std::to_string(image_offset) +
                R"(,"byteLength":)" + std::to_string(image_length) + "}";
    }
    // The buffer length is the whole padded bin, the same value the BIN chunk header carries.
    json += R"(],"buffers":[{"byteLength":)" + std::to_string(bin.size()) + "}]";
    if (textured) {
        json += R"(,"materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}],)"
                R"("textures":[{"source":0,"sampler":0}],"samplers":[{"magFilter":9729}],)"
                R"("images":[{"bufferView":3,"mimeType":"image/png"}])";
    }
    // The JSON is then padded with spaces to a multiple of 4, so the BIN chunk starts aligned.
    json += "}";
    while (json.size() % 4 != 0) json.push_back(' ');

    std::vector<std::uint8_t> glb;
    put_u32(glb, 0x46546C67);
    put_u32(glb, 2);
    // The total length is the 12-byte header, an 8-byte chunk header, the JSON, another 8-byte
    // chunk header and the bin.
    put_u32(glb, static_cast<std::uint32_t>(12 + 8 + json.size() + 8 + bin.size()));
    // Each chunk header is its length followed by its type word; the data follows at once.
    put_u32(glb, static_cast<std::uint32_t>(json.size()));
    put_u32(glb, 0x4E4F534A);
    append(glb, json.data(), json.size());
    put_u32(glb, static_cast<std::uint32_t>(bin.size()));
    put_u32(glb, 0x004E4942);
    append(glb, bin.data(), bin.size());
    return glb;
}

// Writes both test files into one folder on construction and deletes the folder on destruction,
// which runs at static teardown after main returns.
struct Files {
    fs::path folder;
    fs::path plain, textured;
    Files() {
        // The process id in the name keeps two runs at once from overwriting each other's files.
        folder = fs::temp_directory_path() / ("kalvix-bench-gltf-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        plain = folder / "grid.glb";
        textured = folder / "grid-textured.glb";
        for (const auto& [path, with_texture] : {std::pair{plain, false}, std::pair{textured, true}}) {
            const auto bytes = grid_glb(with_texture);
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            std::printf("%s: %.1f MB\n", path.filename().string().c_str(), static_cast<double>(bytes.size()) / 1e6);
        }
    }
    ~Files() {
        std::error_code ignored;
        // The error_code overload reports a failed removal instead of throwing during teardown.
        fs::remove_all(folder, ignored);
    }
};

const Files& files() {
    // A function-local static, so the files are generated only on the first call, once per
    // process.
    static const Files f;
    return f;
}

// Returns a reference into the static object, which stays valid for the whole run.
const fs::path& file_for(bool textured) { return textured ? files().textured : files().plain; }

void BM_load_model(benchmark::State& state) {
    const auto& path = file_for(state.range(0) != 0);
    for (auto _ : state) {
        auto model = kalvix::load_model(path);
        if (!model) {
            state.SkipWithError(model.error().message.c_str());
            break;
        }
        // The textured run also requires the first mesh to carry a texture, so a load that drops
        // the image cannot pass as a fast one.
        if (state.range(0) != 0 && !model->meshes[0].texture) {
            state.SkipWithError("texture missing");
            break;
        }
        benchmark::DoNotOptimize(model);
    }
}
// Arg 0 is the plain file and 1 the textured one. ArgName yields names such as
// BM_load_model/textured:1, which main looks up.
BENCHMARK(BM_load_model)->ArgName("textured")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

#ifdef KALVIX_HAVE_TINYGLTF
void BM_tinygltf(benchmark::State& state) {
    const auto path = file_for(state.range(0) != 0).string();
    for (auto _ : state) {
        // The loader and model are built inside the loop, so their setup and teardown count in
        // each load, as the destruction of load_model's result does.
        tinygltf::TinyGLTF loader;
        tinygltf::Model model;
        std::string err, warn;
        if (!loader.LoadBinaryFromFile(&model, &err, &warn, path)) {
            state.SkipWithError(err.c_str());
            break;
        }
        benchmark::DoNotOptimize(model);
    }
}
BENCHMARK(BM_tinygltf)->ArgName("textured")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
#endif

#ifdef KALVIX_HAVE_ASSIMP
void BM_assimp(benchmark::State& state) {
    const auto path = file_for(state.range(0) != 0).string();
    for (auto _ : state) {
        Assimp::Importer importer;
        // Flags 0 ask for no post-processing. The scene belongs to the importer and is freed when
        // the importer leaves scope at the end of the iteration.
        const aiScene* scene = importer.ReadFile(path, 0);
        if (scene == nullptr) {
            state.SkipWithError(importer.GetErrorString());
            break;
        }
        benchmark::DoNotOptimize(scene);
    }
}
BENCHMARK(BM_assimp)->ArgName("textured")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
#endif

// Keeps each run's time so that the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Time per iteration for each run, keyed by the full run name, in the benchmark's unit
    // (milliseconds here).
    std::map<std::string, double> ms;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Only successful iteration runs are kept, so aggregate rows or failed runs never
            // enter the ratios. The time is stored before the run is passed on to the console
            // output.
            if (!run.error_occurred && run.run_type == Run::RT_Iteration) ms[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Generates the files before any benchmark starts, so generation and the printed sizes fall
    // outside every timed loop.
    files();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // These variants match the ArgName suffixes. A peer that was not compiled in or failed has no
    // entry and is skipped.
    for (const char* variant : {"textured:0", "textured:1"}) {
        const auto ours = reporter.ms.find(std::string("BM_load_model/") + variant);
        if (ours == reporter.ms.end()) continue;
        for (const char* peer : {"BM_tinygltf/", "BM_assimp/"}) {
            const auto theirs = reporter.ms.find(peer + std::string(variant));
            if (theirs == reporter.ms.end()) continue;
            // The ratio is the peer's time over load_model's, so 2.00x means load_model took half
            // as long.
            std::printf("%s %s: load_model %.2f ms, %s %.2f ms, ratio %.2fx\n", variant, peer, ours->second, peer,
                        theirs->second, theirs->second / ours->second);
        }
    }
    benchmark::Shutdown();
    return 0;
}
