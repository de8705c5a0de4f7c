// load_model on a binary and an ASCII STL of 1,000,000 facets over a closed surface (a torus grid
// whose 500,000 corners are each shared by six facets), next to assimp's plain STL import of the
// same files; then the heap peak of the binary load against the size of the finished model.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "load/load_model.hpp"
#include "model/model.hpp"

#ifdef KALVIX_HAVE_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#endif

// ---------------------------------------------------------------- heap accounting

#include "heap_counter.hpp"

namespace {

namespace fs = std::filesystem;
using kalvix::Vec3;

// 1000 x 500 = 500,000 grid corners, which become 1,000,000 facets.
constexpr int RING = 1000;  // corners around the torus
constexpr int TUBE = 500;   // corners around the tube

fs::path bench_dir() {
    // The path is static, so it is built once and the writes, loads and final remove_all all use
    // the same directory. The process id keeps concurrent runs in separate directories.
    static const fs::path dir = fs::temp_directory_path() / ("kalvix-bench-stl-" + std::to_string(::getpid()));
    return dir;
}
fs::path binary_path() { return bench_dir() / "torus-binary.stl"; }
fs::path ascii_path() { return bench_dir() / "torus-ascii.stl"; }

// The field order matches a binary STL record: a normal, then three corners, each three floats.
struct Face {
    Vec3 normal;
    Vec3 corner[3];
};

std::vector<Face> torus() {
    std::vector<Vec3> grid(static_cast<std::size_t>(RING) * TUBE);
    for (int i = 0; i < RING; ++i) {
        for (int j = 0; j < TUBE; ++j) {
            const double u = 2.0 * M_PI * i / RING;
            const double v = 2.0 * M_PI * j / TUBE;
            // The torus turns around the z axis, with major radius 3 and tube radius 1.2; the
            // tube's height goes into z.
            const double r = 3.0 + 1.2 * std::cos(v);
            grid[static_cast<std::size_t>(i) * TUBE + j] = {static_cast<float>(r * std::cos(u)),
                                                            static_cast<float>(r * std::sin(u)),
                                                            static_cast<float>(1.2 * std::sin(v))};
        }
    }
    // The modulo maps i + 1 == RING and j + 1 == TUBE back to 0. This closes the surface so each
    // corner is shared by six facets.
    auto at = [&](int i, int j) { return grid[static_cast<std::size_t>(i % RING) * TUBE + (j % TUBE)]; };
    // The normal is the cross product (b - a) x (c - a), taken in double and scaled to unit
    // length. Its direction follows the corner order a, b, c.
    auto normal = [](const Vec3& a, const Vec3& b, const Vec3& c) {
        const double e[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const double f[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const double n[3] = {e[1] * f[2] - e[2] * f[1], e[2] * f[0] - e[0] * f[2], e[0] * f[1] - e[1] * f[0]};
        const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        return Vec3{static_cast<float>(n[0] / l), static_cast<float>(n[1] / l), static_cast<float>(n[2] / l)};
    };
    std::vector<Face> faces;
    faces.reserve(2u * RING * TUBE);
    for (int i = 0; i < RING; ++i) {
        for (int j = 0; j < TUBE; ++j) {
            const Vec3 a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
            faces.push_back({normal(a, b, c), {a, b, c}});
            faces.push_back({normal(a, c, d), {a, c, d}});
        }
    }
    return faces;
}

void write_binary(const std::vector<Face>& faces) {
    // This is an 80-byte header: 20 bytes of label, with the rest left as spaces.
    std::string out(80, ' ');
    out.replace(0, 20, "kalvix benchmark    ");
    const auto count = static_cast<std::uint32_t>(faces.size());
    // A 4-byte facet count follows the header.
    out.append(reinterpret_cast<const char*>(&count), 4);
    for (const Face& f : faces) {
        // Each record is 50 bytes: a 12-byte normal, 36 bytes of corners and 2 zero attribute
        // bytes. One million facets therefore make 84 + 50,000,000 = 50,000,084 bytes.
        out.append(reinterpret_cast<const char*>(f.normal.data()), 12);
        for (const Vec3& v : f.corner) out.append(reinterpret_cast<const char*>(v.data()), 12);
        out.append(2, '\0');
    }
    // The whole file is assembled in memory and written in a single call.
    std::ofstream(binary_path(), std::ios::binary).write(out.data(), static_cast<std::streamsize>(out.size()));
}

// The common exporter layout: two-space indents and six-digit scientific numbers.
void write_ascii(const std::vector<Face>& faces) {
    std::string out = "solid torus\n";
    auto put = [&](const Vec3& v) {
        for (float x : v) {
            char text[32];
            // Floats are written in scientific notation with six digits after the point, so 3.0f
            // becomes "3.000000e+00".
            const auto end = std::to_chars(text, text + sizeof text, x, std::chars_format::scientific, 6).ptr;
            out.push_back(' ');
            out.append(text, end);
        }
        out.push_back('\n');
    };
    for (const Face& f : faces) {
        out += "  facet normal";
        put(f.normal);
        out += "    outer loop\n";
        for (const Vec3& v : f.corner) {
            out += "      vertex";
            put(v);
        }
        out += "    endloop\n  endfacet\n";
    }
    out += "endsolid torus\n";
    std::ofstream(ascii_path(), std::ios::binary).write(out.data(), static_cast<std::streamsize>(out.size()));
}

// Each iteration loads the whole file. The first failure marks the benchmark with the loader's
// message and stops it.
void load(benchmark::State& state, const fs::path& path) {
    for (auto _ : state) {
        auto model = kalvix::load_model(path);
        if (!model) {
            state.SkipWithError(model.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(model->meshes.data());
    }
}

void BM_load_model_binary(benchmark::State& state) { load(state, binary_path()); }
void BM_load_model_ascii(benchmark::State& state) { load(state, ascii_path()); }
BENCHMARK(BM_load_model_binary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_load_model_ascii)->Unit(benchmark::kMillisecond)->MinTime(2.0);

#ifdef KALVIX_HAVE_ASSIMP
void assimp_load(benchmark::State& state, const fs::path& path) {
    for (auto _ : state) {
        // A fresh importer is made in every iteration, so each scene is freed inside the timed
        // loop and its cleanup counts in the time.
        Assimp::Importer importer;
        // Flags 0 request no assimp post-processing steps.
        const aiScene* scene = importer.ReadFile(path.string(), 0);
        if (!scene) {
            state.SkipWithError(importer.GetErrorString());
            return;
        }
        benchmark::DoNotOptimize(scene);
    }
}
void BM_assimp_binary(benchmark::State& state) { assimp_load(state, binary_path()); }
void BM_assimp_ascii(benchmark::State& state) { assimp_load(state, ascii_path()); }
BENCHMARK(BM_assimp_binary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_assimp_ascii)->Unit(benchmark::kMillisecond)->MinTime(2.0);
#endif

// Keeps the console output and remembers each benchmark's time per iteration.
class Recorder : public benchmark::ConsoleReporter {
public:
    // Each run's time is stored in milliseconds per iteration, keyed by function name. For
    // example, 2.5 s of real time over 50 iterations stores 50 ms. Runs with errors or no
    // iterations are left out.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (!run.error_occurred && run.iterations > 0) {
                ms[run.run_name.function_name] = run.real_accumulated_time * 1e3 / static_cast<double>(run.iterations);
            }
        }
        // The runs are passed on to the console reporter, so the normal output is unchanged.
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> ms;
};

// The ratio is the peer's time divided by ours; 300 ms against 100 ms prints 3.00x. If either name
// was never recorded (assimp absent, filtered out or errored), nothing is printed.
void print_ratio(const Recorder& r, const char* what, const char* ours, const char* peer, double goal) {
    const auto a = r.ms.find(ours);
    const auto b = r.ms.find(peer);
    if (a == r.ms.end() || b == r.ms.end()) return;
    const double ratio = b->second / a->second;
    std::printf("%-7s load_model %8.1f ms, assimp %8.1f ms: %.2fx faster (goal %.1fx: %s)\n", what, a->second,
                b->second, ratio, goal, ratio >= goal ? "met" : "MISSED");
}

void print_memory() {
    for (const auto& [what, path] : {std::pair{"binary", binary_path()}, std::pair{"ASCII", ascii_path()}}) {
        // The peak is reset to the current live bytes, so peak minus before is the most extra heap
        // held at any moment during the load.
        const std::size_t before = bench_heap::live_bytes.load();
        bench_heap::peak_bytes.store(before);
        auto model = kalvix::load_model(path);
        const std::size_t peak = bench_heap::peak_bytes.load() - before;
        // A failed load ends the whole report, so if the binary load fails the ASCII line is
        // skipped too.
        if (!model) return;
        std::size_t size = 0;
        for (const kalvix::Mesh& mesh : model->meshes) {
            // size counts only position and triangle storage, which is the yardstick for the peak
            // ratio.
            size += mesh.positions.size() * sizeof(Vec3) + mesh.triangles.size() * sizeof(kalvix::Triangle);
        }
        // held is what the loaded model still occupies, measured while it is alive.
        const std::size_t held = bench_heap::live_bytes.load() - before;
        const double ratio = static_cast<double>(peak) / static_cast<double>(size);
        std::printf("%-7s heap peak %.1f MB, model %.1f MB (%zu positions, %zu triangles; %.1f MB held): %.2fx",
                    what, peak / 1e6, size / 1e6, model->meshes[0].positions.size(),
                    model->meshes[0].triangles.size(), held / 1e6, ratio);
        // Only the binary load has a memory goal.
        if (std::string(what) == "binary") std::printf(" (goal under 2.5x: %s)", ratio < 2.5 ? "met" : "MISSED");
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Initialize consumes the benchmark flags before anything else reads argc and argv.
    benchmark::Initialize(&argc, argv);
    fs::create_directories(bench_dir());
    {
        // The block scope frees the million-face vector before any benchmark or heap measurement
        // runs.
        const auto faces = torus();
        write_binary(faces);
        write_ascii(faces);
    }
    std::printf("files: binary %.1f MB, ASCII %.1f MB\n", fs::file_size(binary_path()) / 1e6,
                fs::file_size(ascii_path()) / 1e6);
    Recorder recorder;
    // Runs go through the Recorder so their times are available for the ratios afterwards.
    benchmark::RunSpecifiedBenchmarks(&recorder);
    print_ratio(recorder, "binary", "BM_load_model_binary", "BM_assimp_binary", 2.0);
    print_ratio(recorder, "ASCII", "BM_load_model_ascii", "BM_assimp_ascii", 1.2);
    print_memory();
    benchmark::Shutdown();
    // The error_code overload keeps cleanup failures from throwing at exit.
    std::error_code ignored;
    fs::remove_all(bench_dir(), ignored);
    return 0;
}
