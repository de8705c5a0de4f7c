// The preview handler's worker on a 1,000,000-triangle GLB held in memory: the time from the bytes
// to the finished 512 x 512 picture (load and render, as the worker does after DoPreview has read
// the stream), and how long a cancel set during the drawing takes to end the worker. Then a GLB of
// about 100 MB that is nearly all JSON (one long node list): how long its JSON takes to parse on
// the viewer's road, and how long the preview's worker takes to end when its cancel comes 50, 500
// or 3000 ms into the load, which is what Unload and Release wait for on the host's thread. The
// same for a GLB of about 100 MB whose JSON is one data URI. And both files loaded whole on the
// viewer's road (load_model, no cancel check), for the cost of the preview's checks there: run
// this program built before and after a change to them, alternately. Last, the longest stretch
// of the preview's load without a cancel check, and the viewer's load of the same files, for a GLB
// whose binary chunk is 120 MB that nothing reads beside a triangle, and for one of a single
// primitive of 8.4 million triangles.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "formats/gltf/gltf_document.hpp"
#include "load/load_model.hpp"
#include "preview/draw.hpp"
#include "preview/load_glb_bytes.hpp"
#include "render/render_internal.hpp"
#include "support/large_json_glb.hpp"

namespace {

using namespace kalvix;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t AROUND = 1000;
constexpr std::uint32_t ACROSS = 500;  // 2 * AROUND * ACROSS triangles
constexpr std::size_t SIDE = 512;

void put_u32(ByteList& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// A GLB of packed f32 positions and u32 indices in the binary chunk, and `unused` more bytes
// there that no accessor reads.
ByteList mesh_glb(const std::vector<float>& positions, const std::vector<std::uint32_t>& indices, std::size_t unused) {
    const std::size_t position_bytes = positions.size() * 4, index_bytes = indices.size() * 4;
    const std::size_t chunk = position_bytes + index_bytes + unused;
    std::string json = R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
                       R"("meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}],)"
                       R"("accessors":[{"bufferView":0,"componentType":5126,"count":)" +
                       std::to_string(positions.size() / 3) +
                       R"(,"type":"VEC3"},{"bufferView":1,"componentType":5125,"count":)" + std::to_string(indices.size()) +
                       R"(,"type":"SCALAR"}],"bufferViews":[{"buffer":0,"byteLength":)" + std::to_string(position_bytes) +
                       R"(},{"buffer":0,"byteOffset":)" + std::to_string(position_bytes) + R"(,"byteLength":)" +
                       std::to_string(index_bytes) + "}" +
                       (unused > 0 ? R"(,{"buffer":0,"byteOffset":)" + std::to_string(position_bytes + index_bytes) +
                                         R"(,"byteLength":)" + std::to_string(unused) + "}"
                                   : std::string()) +
                       R"(],"buffers":[{"byteLength":)" + std::to_string(chunk) + "}]}";
    while (json.size() % 4) json += ' ';
    ByteList out{'g', 'l', 'T', 'F'};
    out.reserve(12 + 8 + json.size() + 8 + chunk);
    put_u32(out, 2);
    put_u32(out, static_cast<std::uint32_t>(12 + 8 + json.size() + 8 + chunk));
    put_u32(out, static_cast<std::uint32_t>(json.size()));
    put_u32(out, 0x4E4F534A);
    out.insert(out.end(), json.begin(), json.end());
    put_u32(out, static_cast<std::uint32_t>(chunk));
    put_u32(out, 0x004E4942);
    const auto* p = reinterpret_cast<const std::uint8_t*>(positions.data());
    out.insert(out.end(), p, p + position_bytes);
    const auto* q = reinterpret_cast<const std::uint8_t*>(indices.data());
    out.insert(out.end(), q, q + index_bytes);
    out.resize(out.size() + unused, 0x5A);
    return out;
}

// A bumpy torus as a GLB: packed f32 positions and u32 indices in the binary chunk.
std::shared_ptr<const ByteList> torus_glb() {
    std::vector<float> positions;
    std::vector<std::uint32_t> indices;
    for (std::uint32_t i = 0; i < AROUND; ++i) {
        const double a = 2 * std::numbers::pi * i / AROUND;
        for (std::uint32_t j = 0; j < ACROSS; ++j) {
            const double b = 2 * std::numbers::pi * j / ACROSS;
            const double r = 0.4 + 0.04 * std::sin(7 * a) * std::sin(5 * b);
            const double ring = 1.0 + r * std::cos(b);
            positions.insert(positions.end(), {static_cast<float>(ring * std::cos(a)), static_cast<float>(r * std::sin(b)),
                                               static_cast<float>(ring * std::sin(a))});
            const std::uint32_t p = i * ACROSS + j, q = i * ACROSS + (j + 1) % ACROSS;
            const std::uint32_t s = ((i + 1) % AROUND) * ACROSS + (j + 1) % ACROSS, t = ((i + 1) % AROUND) * ACROSS + j;
            indices.insert(indices.end(), {p, q, s, p, s, t});
        }
    }
    return std::make_shared<const ByteList>(mesh_glb(positions, indices, 0));
}

const std::shared_ptr<const ByteList>& glb() {
    static const auto bytes = torus_glb();
    return bytes;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The worker's own work: load the bytes and draw them at 512 x 512.
void BM_PreviewFirstImage(benchmark::State& state) {
    const std::atomic<bool> cancel{false};
    for (auto _ : state) {
        auto pixels = render_preview(*glb(), SIDE, SIDE, cancel);
        if (!pixels) state.SkipWithError(pixels.error().c_str());
        benchmark::DoNotOptimize(pixels);
    }
}

// The worker's steps on their own thread, cancelled while it draws triangles: the time from
// setting the flag until the renderer has stopped (the time shown), and until the thread has ended (freeing its
// model, as PreviewHandler::stop_render waits for it). The renderer tests the flag before each
// mesh and every 64 triangles; the projection of a mesh's vertices and the loader's copy of the
// binary chunk run without a test.
struct Watched {
    const std::atomic<bool>* cancel;
    std::atomic<int>* askings;
};

void BM_PreviewCancelWhileDrawing(benchmark::State& state) {
    double worst_stop = 0;
    double worst_end = 0;
    double total_end = 0;
    for (auto _ : state) {
        std::atomic<bool> cancel{false};
        std::atomic<int> askings{0};
        bool finished = true;
        Clock::time_point stopped;
        std::thread worker([&] {
            auto loaded = load_glb_bytes(*glb(), cancel);
            std::vector<std::uint32_t> picture(SIDE * SIDE);
            RenderScratch own;
            const Watched watched{&cancel, &askings};
            const CancelCheck check{[](const void* w) {
                                        const auto& watched = *static_cast<const Watched*>(w);
                                        ++*watched.askings;
                                        return watched.cancel->load(std::memory_order_relaxed);
                                    },
                                    &watched};
            finished = render_until(own, picture, SIDE, SIDE, &*loaded, start_camera(loaded->yaw_offset), check);
            stopped = Clock::now();
        });
        // Past the mesh's projection, into its triangles.
        while (askings < 100) std::this_thread::yield();
        const auto set = Clock::now();
        cancel = true;
        worker.join();
        const double ended = ms(Clock::now() - set);
        worst_stop = std::max(worst_stop, ms(stopped - set));
        worst_end = std::max(worst_end, ended);
        total_end += ended;
        state.SetIterationTime(std::chrono::duration<double>(stopped - set).count());
        if (finished) state.SkipWithError("finished before the cancel");
    }
    state.counters["worst_stop_ms"] = worst_stop;
    state.counters["worst_end_ms"] = worst_end;
    state.counters["mean_end_ms"] = total_end / static_cast<double>(state.iterations());
}

// About 100 MB of JSON and a triangle.
const ByteList& large_json() {
    static const ByteList bytes = testing::large_json_glb(std::size_t{100} << 20);
    return bytes;
}

// The viewer's and the studio's road through the JSON chunk: parsed and validated, no cancel check.
void BM_ParseLargeJson(benchmark::State& state) {
    for (auto _ : state) {
        auto read = gltf::read_gltf_bytes(large_json());
        if (!read) state.SkipWithError(read.error().message.c_str());
        benchmark::DoNotOptimize(read);
    }
    state.counters["MB"] = static_cast<double>(large_json().size()) / 1e6;
}

// The preview's worker on bytes, cancelled the argument's milliseconds into its work: the time
// from setting the flag until the thread has ended.
void cancel_during_the_load(benchmark::State& state, const ByteList& bytes) {
    const auto delay = std::chrono::milliseconds(state.range(0));
    double worst = 0;
    for (auto _ : state) {
        std::atomic<bool> cancel{false};
        bool cancelled = false;
        std::thread worker([&] {
            const auto result = render_preview(bytes, SIDE, SIDE, cancel);
            cancelled = !result && result.error() == PREVIEW_CANCELLED;
        });
        std::this_thread::sleep_for(delay);
        const auto set = Clock::now();
        cancel = true;
        worker.join();
        const auto ended = Clock::now() - set;
        worst = std::max(worst, ms(ended));
        state.SetIterationTime(std::chrono::duration<double>(ended).count());
        if (!cancelled) state.SkipWithError("the worker was not cancelled");
    }
    state.counters["worst_end_ms"] = worst;
}

void BM_PreviewCancelDuringLargeJson(benchmark::State& state) { cancel_during_the_load(state, large_json()); }

// About 100 MB of JSON that is one data URI, and a triangle.
const ByteList& long_data_uri() {
    static const ByteList bytes = testing::long_data_uri_glb(std::size_t{100} << 20);
    return bytes;
}

void BM_PreviewCancelDuringLongDataUri(benchmark::State& state) { cancel_during_the_load(state, long_data_uri()); }

const ByteList& large_file(int which) { return which == 0 ? large_json() : long_data_uri(); }

std::filesystem::path large_file_name(int which) {
    return std::filesystem::temp_directory_path() /
           ((which == 0 ? "kalvix-bench-nodes-" : "kalvix-bench-uri-") + std::to_string(::getpid()) + ".glb");
}

// The two large files on disk, for the viewer's road; written when first asked for.
std::filesystem::path large_file_path(int which) {
    const auto path = large_file_name(which);
    if (!std::filesystem::exists(path)) {
        const ByteList& bytes = large_file(which);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    return path;
}

// The viewer's and the studio's load of a large file, whole: reader, walk and normalisation,
// without a cancel check (argument 0: the node list, 1: the data URI).
void BM_ViewerLoadLargeFile(benchmark::State& state) {
    const auto path = large_file_path(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto model = load_model(path);
        if (!model) state.SkipWithError(model.error().message.c_str());
        benchmark::DoNotOptimize(model);
    }
}

// A triangle beside 120 MB of the binary chunk that nothing reads.
const ByteList& large_chunk() {
    static const ByteList bytes = mesh_glb({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}, std::size_t{120} << 20);
    return bytes;
}

// One primitive of a 2048 x 2048 grid: 4.2 million positions, 8.4 million triangles.
const ByteList& large_primitive() {
    static const ByteList bytes = [] {
        constexpr std::uint32_t N = 2048;
        std::vector<float> positions;
        std::vector<std::uint32_t> indices;
        positions.reserve(std::size_t{N} * N * 3);
        indices.reserve(std::size_t{N - 1} * (N - 1) * 6);
        for (std::uint32_t i = 0; i < N; ++i) {
            for (std::uint32_t j = 0; j < N; ++j) {
                positions.insert(positions.end(), {static_cast<float>(i), static_cast<float>((i * j) % 7), static_cast<float>(j)});
                if (i + 1 < N && j + 1 < N) {
                    const std::uint32_t p = i * N + j;
                    indices.insert(indices.end(), {p, p + 1, p + N + 1, p, p + N + 1, p + N});
                }
            }
        }
        return mesh_glb(positions, indices, 0);
    }();
    return bytes;
}

// The preview's load of bytes with a check that notes when it is asked: the longest time between
// two askings, counting the start and the end of the load.
void longest_stretch(const char* name, const ByteList& bytes) {
    struct Watch {
        Clock::time_point last;
        Clock::duration longest{};
        int askings = 0;
        void note() {
            const auto now = Clock::now();
            longest = std::max(longest, now - last);
            last = now;
        }
    } watch;
    const CancelCheck check{[](const void* w) {
                                auto& watch = *const_cast<Watch*>(static_cast<const Watch*>(w));
                                watch.note();
                                ++watch.askings;
                                return false;
                            },
                            &watch};
    const auto begin = Clock::now();
    watch.last = begin;
    const auto model = load_glb_bytes(bytes, check);
    watch.note();
    std::printf("%s (%.1f MB): the preview's load %.1f ms, %d askings, the longest stretch without one %.1f ms (%s)\n",
                name, static_cast<double>(bytes.size()) / 1e6, ms(Clock::now() - begin), watch.askings,
                ms(watch.longest), model ? "loaded" : model.error().message.c_str());
}

// The viewer's load of the two large binary files, whole (argument 0: the 120 MB chunk, 1: the
// large primitive): the road the chunk's checks and copies must not slow.
const ByteList& large_binary(int which) { return which == 0 ? large_chunk() : large_primitive(); }

std::filesystem::path large_binary_name(int which) {
    return std::filesystem::temp_directory_path() /
           ((which == 0 ? "kalvix-bench-chunk-" : "kalvix-bench-primitive-") + std::to_string(::getpid()) + ".glb");
}

void BM_ViewerLoadLargeBinary(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const auto path = large_binary_name(which);
    if (!std::filesystem::exists(path)) {
        const ByteList& bytes = large_binary(which);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    for (auto _ : state) {
        auto model = load_model(path);
        if (!model) state.SkipWithError(model.error().message.c_str());
        benchmark::DoNotOptimize(model);
    }
}

double fastest(const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); }

BENCHMARK(BM_PreviewFirstImage)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5)->ComputeStatistics("min", fastest);
BENCHMARK(BM_PreviewCancelWhileDrawing)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20)->Repetitions(3);
BENCHMARK(BM_ParseLargeJson)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->ComputeStatistics("min", fastest);
BENCHMARK(BM_PreviewCancelDuringLargeJson)
    ->Arg(50)
    ->Arg(500)
    ->Arg(3000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK(BM_PreviewCancelDuringLongDataUri)
    ->Arg(50)
    ->Arg(500)
    ->Arg(1500)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK(BM_ViewerLoadLargeFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(3)->ComputeStatistics("min", fastest);
BENCHMARK(BM_ViewerLoadLargeBinary)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(5)->ComputeStatistics("min", fastest);

}  // namespace

int main(int argc, char** argv) {
    // A fresh process's first preview, before any page of the heap has been touched twice.
    glb();
    const auto begin = Clock::now();
    const std::atomic<bool> cancel{false};
    const auto first = render_preview(*glb(), SIDE, SIDE, cancel);
    std::printf("fresh process: first %zu x %zu picture of 1,000,000 triangles in %.1f ms (%s)\n", SIDE, SIDE,
                ms(Clock::now() - begin), first ? "drawn" : first.error().c_str());
    // How long the large-JSON file keeps an uncancelled worker busy, for the cancel figures.
    large_json();
    const auto load_begin = Clock::now();
    const auto loaded = load_glb_bytes(large_json(), cancel);
    std::printf("large-JSON GLB of %.1f MB: the preview's load took %.1f ms (%s)\n",
                static_cast<double>(large_json().size()) / 1e6, ms(Clock::now() - load_begin),
                loaded ? "loaded" : loaded.error().message.c_str());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    longest_stretch("120 MB binary chunk beside a triangle", large_chunk());
    longest_stretch("one primitive of 8.4 million triangles", large_primitive());
    for (const int which : {0, 1}) {
        std::error_code ignored;
        std::filesystem::remove(large_file_name(which), ignored);
        std::filesystem::remove(large_binary_name(which), ignored);
    }
    return 0;
}
