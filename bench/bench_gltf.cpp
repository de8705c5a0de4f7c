// Reading a GLB of about one million triangles (positions and u32 indices in its binary chunk):
// import_gltf plus reading positions and indices, against reading the file's bytes alone. The
// file is generated once into the temporary folder and stays in the page cache.
//
// Every allocation is counted, so each benchmark also reports the peak of live heap bytes during
// one load, next to the size of the binary chunk and of the output lists.
//
// The argument fixes what the allocator does with large blocks, which otherwise depends on the
// history of the process: 0 keeps them on the heap and reuses the same memory each time (a warm
// process), 1 maps fresh pages for each (as the first load of a process does), so every byte
// written is also a page touched for the first time.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "formats/gltf/gltf_accessor.hpp"
#include "formats/gltf/gltf_document.hpp"
#include "platform/file.hpp"

#include "heap_counter.hpp"

using bench_heap::live_bytes;
using bench_heap::peak_bytes;

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t GRID = 708;  // 708 × 708 quads: 1,002,528 triangles, 502,681 vertices

struct TestFile {
    fs::path path;
    std::size_t bin_bytes = 0;
    std::size_t output_bytes = 0;
};

void put_u32(std::string& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(v >> shift));
}

const TestFile& test_file() {
    static const TestFile file = [] {
        TestFile f;
        f.path = fs::temp_directory_path() / "kalvix-bench-1m-triangles.glb";
        const std::uint32_t side = GRID + 1;
        const std::uint32_t vertices = side * side;
        const std::uint32_t indices = GRID * GRID * 6;
        std::string bin;
        bin.reserve(std::size_t{vertices} * 12 + std::size_t{indices} * 4);
        for (std::uint32_t y = 0; y < side; ++y) {
            for (std::uint32_t x = 0; x < side; ++x) {
                const float p[3] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>((x * y) % 7)};
                bin.append(reinterpret_cast<const char*>(p), sizeof p);
            }
        }
        for (std::uint32_t y = 0; y < GRID; ++y) {
            for (std::uint32_t x = 0; x < GRID; ++x) {
                const std::uint32_t a = y * side + x, b = a + 1, c = a + side, d = c + 1;
                for (std::uint32_t i : {a, b, d, a, d, c}) put_u32(bin, i);
            }
        }
        const std::size_t position_bytes = std::size_t{vertices} * 12;
        std::string json = R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
                           R"("meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}],)"
                           R"("buffers":[{"byteLength":)" +
                           std::to_string(bin.size()) + R"(}],"bufferViews":[{"buffer":0,"byteLength":)" +
                           std::to_string(position_bytes) + R"(},{"buffer":0,"byteOffset":)" +
                           std::to_string(position_bytes) + R"(,"byteLength":)" +
                           std::to_string(std::size_t{indices} * 4) +
                           R"(}],"accessors":[{"bufferView":0,"componentType":5126,"count":)" +
                           std::to_string(vertices) + R"(,"type":"VEC3"},{"bufferView":1,"componentType":5125,"count":)" +
                           std::to_string(indices) + R"(,"type":"SCALAR"}]})";
        while (json.size() % 4) json.push_back(' ');
        std::string glb = "glTF";
        put_u32(glb, 2);
        put_u32(glb, static_cast<std::uint32_t>(12 + 8 + json.size() + 8 + bin.size()));
        put_u32(glb, static_cast<std::uint32_t>(json.size()));
        glb += "JSON" + json;
        put_u32(glb, static_cast<std::uint32_t>(bin.size()));
        glb.append("BIN\0", 4);
        glb += bin;
        std::ofstream(f.path, std::ios::binary).write(glb.data(), static_cast<std::streamsize>(glb.size()));
        f.bin_bytes = bin.size();
        f.output_bytes = bin.size();  // positions and indices come out at the size they are stored
        return f;
    }();
    return file;
}

void report_memory(benchmark::State& state, std::size_t peak, std::size_t budget) {
    const TestFile& f = test_file();
    state.counters["file_MB"] = static_cast<double>(fs::file_size(f.path)) / 1e6;
    state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
    state.counters["budget_MB"] = static_cast<double>(budget) / 1e6;
    state.counters["peak/budget"] = static_cast<double>(peak) / static_cast<double>(budget);
}

void set_allocator_mode(const benchmark::State& state) {
    if (state.range(0) == 0) {
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 512 << 20);
    } else {
        mallopt(M_MMAP_THRESHOLD, 128 << 10);
        mallopt(M_TRIM_THRESHOLD, 128 << 10);
    }
}

void BM_ReadFileBytes(benchmark::State& state) {
    const TestFile& f = test_file();
    set_allocator_mode(state);
    std::size_t peak = 0;
    for (auto _ : state) {
        const std::size_t before = live_bytes.load();
        peak_bytes = before;
        auto bytes = kalvix::platform::read_file(f.path);
        if (!bytes) {
            state.SkipWithError(bytes.error().message.c_str());
            break;
        }
        benchmark::DoNotOptimize(bytes->data());
        peak = peak_bytes.load() - before;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(f.path)));
    report_memory(state, peak, fs::file_size(f.path));
}

void BM_ImportAndReadGeometry(benchmark::State& state) {
    const TestFile& f = test_file();
    set_allocator_mode(state);
    std::size_t peak = 0;
    for (auto _ : state) {
        const std::size_t before = live_bytes.load();
        peak_bytes = before;
        auto imported = kalvix::import_gltf(f.path);
        if (!imported) {
            state.SkipWithError(imported.error().message.c_str());
            break;
        }
        const auto data = kalvix::gltf::buffer_source(imported->buffers);
        const auto& primitive = imported->document.meshes[0].primitives[0];
        auto positions = kalvix::gltf::read_positions(imported->document,
                                                      *kalvix::gltf::find_attribute(primitive, "POSITION"), data);
        auto indices = kalvix::gltf::read_indices(imported->document, *primitive.indices, data);
        if (!positions || !indices) {
            state.SkipWithError("unreadable geometry");
            break;
        }
        benchmark::DoNotOptimize(positions->data());
        benchmark::DoNotOptimize(indices->data());
        peak = peak_bytes.load() - before;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(f.path)));
    report_memory(state, peak, f.bin_bytes + f.output_bytes);
}

BENCHMARK(BM_ReadFileBytes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ImportAndReadGeometry)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
