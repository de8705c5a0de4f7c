// load_model of a generated 1M-triangle OBJ file against the peers, with the ratios and the peak
// heap of one load beside the size of the finished Model. Every contender loads on one thread;
// the ratios are given in process CPU time (one core's work, whatever else runs on the machine)
// and in wall time.
//
// The file: eight objects of 250 x 250 quads of terrain (1,000,000 triangles once split), each
// with its own four tile texture coordinates and sixteen normals, four materials in one library,
// and a material change inside two of the objects; about 40 MB.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <new>
#include <string>

#include "load/load_model.hpp"
#include "model/model.hpp"
#include "platform/file.hpp"

#ifdef KALVIX_HAVE_TINYOBJLOADER
#include <tiny_obj_loader.h>
#endif
#ifdef KALVIX_HAVE_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#endif

#include "heap_counter.hpp"

using bench_heap::live_bytes;
using bench_heap::peak_bytes;

namespace {

namespace fs = std::filesystem;

// Eight tiles laid out 4 x 2. Each has 250 x 250 quads, so 8 x 62,500 x 2 = 1,000,000 triangles.
constexpr int OBJECTS = 8;
constexpr int QUADS = 250;  // per side of each object
// Vertices per row and column. Each object has 251 x 251 = 63,001 vertices.
constexpr int SIDE = QUADS + 1;
// Material names shared by the library and the usemtl lines.
const char* const MATERIALS[] = {"grass", "rock", "sand", "snow"};

struct Sample {
    fs::path folder;
    fs::path obj;
    std::uintmax_t bytes = 0;
};

Sample make_sample() {
    Sample sample;
    // The process id keeps concurrent runs from sharing a folder.
    sample.folder = fs::temp_directory_path() / ("kalvix-bench-obj-" + std::to_string(::getpid()));
    fs::create_directories(sample.folder);
    sample.obj = sample.folder / "terrain.obj";

    // The library sits beside the OBJ under the name its mtllib line gives, so loaders find it
    // relative to the OBJ's folder.
    std::FILE* mtl = std::fopen((sample.folder / "terrain.mtl").string().c_str(), "wb");
    for (int m = 0; m < 4; ++m) {
        // The diffuse colour moves with m: m=0 gives 0.2 0.6 0.3 and m=3 gives 0.8 0.3 0.75.
        std::fprintf(mtl, "newmtl %s\nKa 0 0 0\nKd %.4f %.4f %.4f\nKs 0.1 0.1 0.1\nNs 10\nillum 2\n\n", MATERIALS[m],
                     0.2 + 0.2 * m, 0.6 - 0.1 * m, 0.3 + 0.15 * m);
    }
    std::fclose(mtl);

    std::FILE* out = std::fopen(sample.obj.string().c_str(), "wb");
    // A 1 MiB stream buffer for the millions of small fprintf calls. It must outlive the stream,
    // and it does, because fclose runs before the function returns.
    std::vector<char> buffer(1 << 20);
    std::setvbuf(out, buffer.data(), _IOFBF, buffer.size());
    std::fprintf(out, "# generated terrain\nmtllib terrain.mtl\n");
    for (int o = 0; o < OBJECTS; ++o) {
        // o%4 gives x offsets of -200, -100, 0 and 100, and o/4 gives z offsets of -100 and 0. A
        // tile spans 250 x 0.4 = 100 units, so the tiles meet edge to edge.
        const double ox = (o % 4) * 100.0 - 200.0;
        const double oz = (o / 4) * 100.0 - 100.0;
        std::fprintf(out, "o tile_%d\n", o);
        for (int r = 0; r < SIDE; ++r) {
            for (int c = 0; c < SIDE; ++c) {
                const double x = ox + c * 0.4, z = oz + r * 0.4;
                const double y = 3.0 * std::sin(x * 0.05) * std::cos(z * 0.07) + 0.5 * std::sin(x * 0.9 + z * 0.3);
                std::fprintf(out, "v %.6f %.6f %.6f\n", x, y, z);
            }
        }
        std::fprintf(out, "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n");
        for (int n = 0; n < 16; ++n) {
            // 16 steps of 0.3926990817 make one full turn. Since 0.2² + 0.9797959² ≈ 1, each
            // normal has unit length and tilts around the upward axis.
            const double a = n * 0.3926990817;
            std::fprintf(out, "vn %.6f %.6f %.6f\n", 0.2 * std::cos(a), 0.9797959, 0.2 * std::sin(a));
        }
        // OBJ indices count from 1 across the whole file. Each earlier object added 63,001 v, 4 vt
        // and 16 vn lines, so object 1 starts at v 63,002, vt 5 and vn 17.
        const int base = o * SIDE * SIDE + 1;
        const int vt = o * 4 + 1;
        const int vn = o * 16 + 1;
        // Each object starts with material o%4, so objects 4..7 reuse the materials of 0..3.
        std::fprintf(out, "usemtl %s\n", MATERIALS[o % 4]);
        for (int r = 0; r < QUADS; ++r) {
            // Where o%3 is 0 (objects 0, 3 and 6), the faces from row 125 onward switch to the
            // next material in the list.
            if (o % 3 == 0 && r == QUADS / 2) std::fprintf(out, "usemtl %s\n", MATERIALS[(o + 1) % 4]);
            for (int c = 0; c < QUADS; ++c) {
                const int a = base + r * SIDE + c;
                // One normal per quad, picked from the object's sixteen by (r*7 + c*3) % 16. For
                // example, r=1, c=2 picks vn+13.
                const int n = vn + (r * 7 + c * 3) % 16;
                // The quad's corners go a, right, diagonal, below, each paired with the matching
                // corner of the tile's four texture coordinates. Every corner shares the normal n.
                std::fprintf(out, "f %d/%d/%d %d/%d/%d %d/%d/%d %d/%d/%d\n", a, vt, n, a + 1, vt + 1, n, a + SIDE + 1,
                             vt + 2, n, a + SIDE, vt + 3, n);
            }
        }
    }
    std::fclose(out);
    sample.bytes = fs::file_size(sample.obj);
    return sample;
}

const Sample& sample() {
    static const Sample s = make_sample();
    return s;
}

// Counts the Model, its Mesh objects, and each mesh's positions and triangles by element count
// rather than capacity. Other members of a mesh are not counted.
std::size_t model_bytes(const kalvix::Model& model) {
    std::size_t bytes = sizeof(model) + model.meshes.size() * sizeof(kalvix::Mesh);
    for (const auto& mesh : model.meshes) {
        bytes += mesh.positions.size() * sizeof(kalvix::Vec3) + mesh.triangles.size() * sizeof(kalvix::Triangle);
    }
    return bytes;
}

std::size_t model_triangles(const kalvix::Model& model) {
    std::size_t count = 0;
    for (const auto& mesh : model.meshes) count += mesh.triangles.size();
    return count;
}

// Reading the bytes alone, without parsing. main divides load_model's CPU time by this.
void BM_ReadFile(benchmark::State& state) {
    for (auto _ : state) {
        auto bytes = kalvix::platform::read_file(sample().obj);
        if (!bytes) state.SkipWithError(bytes.error().message.c_str());
        benchmark::DoNotOptimize(bytes);
    }
}

void BM_LoadModel(benchmark::State& state) {
    for (auto _ : state) {
        auto model = kalvix::load_model(sample().obj);
        if (!model) {
            state.SkipWithError(model.error().message.c_str());
            break;
        }
        benchmark::DoNotOptimize(model);
    }
}

#ifdef KALVIX_HAVE_TINYOBJLOADER
void BM_TinyObjLoader(benchmark::State& state) {
    const std::string path = sample().obj.string();
    // The trailing slash makes the folder the base for resolving terrain.mtl.
    const std::string folder = sample().folder.string() + "/";
    for (auto _ : state) {
        tinyobj::attrib_t attrib;
        std::vector<tinyobj::shape_t> shapes;
        std::vector<tinyobj::material_t> materials;
        std::string warn, err;
        // The final true asks tinyobjloader to split the quads into triangles, as load_model's
        // output is triangles.
        if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, path.c_str(), folder.c_str(), true)) {
            state.SkipWithError(err.c_str());
            break;
        }
        benchmark::DoNotOptimize(shapes);
    }
}
#endif

#ifdef KALVIX_HAVE_ASSIMP
void BM_Assimp(benchmark::State& state) {
    const std::string path = sample().obj.string();
    for (auto _ : state) {
        Assimp::Importer importer;
        // Triangulate splits the quads, so assimp does the same splitting work as the others.
        const aiScene* scene = importer.ReadFile(path, aiProcess_Triangulate);
        if (!scene) {
            state.SkipWithError(importer.GetErrorString());
            break;
        }
        benchmark::DoNotOptimize(scene);
    }
}
#endif

// Keeps each benchmark's mean CPU and wall time per load for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Mean seconds per load.
    struct Seconds {
        double cpu;
        double wall;
    };
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            const double n = static_cast<double>(run.iterations);
            // Accumulated time divided by iterations gives the mean per load. It is keyed by the
            // bare function name, such as BM_LoadModel, which main looks up; with
            // MeasureProcessCPUTime, cpu covers every thread of the process.
            seconds[run.run_name.function_name] = {run.cpu_accumulated_time / n, run.real_accumulated_time / n};
        }
    }
    std::map<std::string, Seconds> seconds;
};

}  // namespace

BENCHMARK(BM_ReadFile)->Unit(benchmark::kMillisecond)->MinTime(2.0)->MeasureProcessCPUTime();
BENCHMARK(BM_LoadModel)->Unit(benchmark::kMillisecond)->MinTime(3.0)->MeasureProcessCPUTime();
#ifdef KALVIX_HAVE_TINYOBJLOADER
BENCHMARK(BM_TinyObjLoader)->Unit(benchmark::kMillisecond)->MinTime(3.0)->MeasureProcessCPUTime();
#endif
#ifdef KALVIX_HAVE_ASSIMP
BENCHMARK(BM_Assimp)->Unit(benchmark::kMillisecond)->MinTime(3.0)->MeasureProcessCPUTime();
#endif

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Building the sample here keeps writing the roughly 40 MB file out of every timed loop and
    // out of the heap measurement below.
    const Sample& s = sample();

    // Peak heap of one load against the size of what it returns.
    const std::size_t before = live_bytes.load();
    // Resets the peak to the current live bytes, so peak minus before is the growth caused by one
    // load alone.
    peak_bytes.store(before);
    std::size_t finished = 0, triangles = 0, meshes = 0;
    {
        // The model lives only in this block. Its sizes are read while it exists, and it is freed
        // before the benchmarks run.
        auto model = kalvix::load_model(s.obj);
        if (!model) {
            std::fprintf(stderr, "load_model failed: %s\n", model.error().message.c_str());
            return 1;
        }
        finished = model_bytes(*model);
        triangles = model_triangles(*model);
        meshes = model->meshes.size();
    }
    // The peak is the highest level reached, so it includes temporaries freed before load_model
    // returned.
    const std::size_t peak = peak_bytes.load() - before;
    std::printf("file: %.1f MB, %zu triangles in %zu meshes\n", static_cast<double>(s.bytes) / 1e6, triangles, meshes);
    // For example, a peak of 90 MB over a finished model of 40 MB prints 2.25x.
    std::printf("load_model peak heap %.1f MB, finished Model %.1f MB: %.2fx (goal < 3)\n\n",
                static_cast<double>(peak) / 1e6, static_cast<double>(finished) / 1e6,
                static_cast<double>(peak) / static_cast<double>(finished));

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const auto ours = reporter.seconds.find("BM_LoadModel");
    if (ours != reporter.seconds.end()) {
        // The ratio is the peer's time over load_model's, so a value above 1 means load_model was
        // faster. A peer that is absent from the results prints nothing.
        const auto ratio = [&](const char* peer, const char* label, double goal) {
            const auto found = reporter.seconds.find(peer);
            if (found == reporter.seconds.end()) return;
            const auto& p = found->second;
            const auto& o = ours->second;
            std::printf("%s / load_model: CPU %.1f / %.1f ms = %.2fx, wall %.1f / %.1f ms = %.2fx (goal >= %.0f)\n",
                        label, p.cpu * 1e3, o.cpu * 1e3, p.cpu / o.cpu, p.wall * 1e3, o.wall * 1e3, p.wall / o.wall,
                        goal);
        };
        std::printf("\n");
        ratio("BM_TinyObjLoader", "tinyobjloader", 2);
        ratio("BM_Assimp", "assimp", 3);
        const auto read = reporter.seconds.find("BM_ReadFile");
        if (read != reporter.seconds.end()) {
            std::printf("load_model takes %.2fx the CPU time of reading the file's bytes\n",
                        ours->second.cpu / read->second.cpu);
        }
    }
    std::error_code ignored;
    // Removes the sample folder after the benchmarks. The error_code overload ignores a failed
    // removal instead of throwing.
    fs::remove_all(s.folder, ignored);
    benchmark::Shutdown();
    return 0;
}
