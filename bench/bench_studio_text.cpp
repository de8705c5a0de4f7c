// The studio's font atlas (Dear ImGui with the stb rasteriser, the studio's face and the system's
// faces through fontconfig): what opening a file with 100 Japanese clip names costs in glyphs,
// against the atlas of a file whose texts are all ASCII, which is the one the studio starts
// with and keeps. The texture upload to the GPU is not part of it (no GL context here).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <array>

#include "studio/studio_atlas.hpp"
#include "studio/studio_font.hpp"
#include "support/japanese_names.hpp"

namespace {

using namespace kalvix::studio;

constexpr std::array<float, 2> SIZES{13.0f, 20.0f};
// The texture side that graphics drivers commonly allow.
constexpr int TEXTURE_LIMIT = 16384;

struct Context {
    Context() { ImGui::CreateContext(); }
    ~Context() { ImGui::DestroyContext(); }
};

// The start atlas: what an ASCII-named file with ASCII clip names needs, built once.
void BM_AtlasAscii(benchmark::State& state) {
    Context context;
    GlyphPlanner planner(embedded_face(), system_font_source());
    planner.note("kalvix Studio 0.1.3 | walk_cycle.glb");
    const AtlasPlan& plan = planner.plan();
    ImFontAtlas atlas;
    StudioAtlas builder(TEXTURE_LIMIT);
    for (auto _ : state) benchmark::DoNotOptimize(builder.build(atlas, plan, planner.by_priority(), SIZES).data());
    state.counters["width"] = atlas.TexWidth;
    state.counters["height"] = atlas.TexHeight;
}
BENCHMARK(BM_AtlasAscii)->Unit(benchmark::kMillisecond);

// The first open of such a file in a process: the system's face found and read, then the build.
void BM_AtlasFirstJapaneseOpen(benchmark::State& state) {
    Context context;
    const auto names = kalvix::testing::japanese_clip_names(100);
    ImFontAtlas atlas;
    StudioAtlas builder(TEXTURE_LIMIT);
    std::size_t characters = 0;
    for (auto _ : state) {
        GlyphPlanner planner(embedded_face(), system_font_source());
        for (const auto& name : names) planner.note(name);
        const AtlasPlan& plan = planner.plan();
        benchmark::DoNotOptimize(builder.build(atlas, plan, planner.by_priority(), SIZES).data());
        characters = 0;
        for (const auto& face : plan.faces) characters += face.characters.size();
    }
    state.counters["characters"] = static_cast<double>(characters);
    state.counters["width"] = atlas.TexWidth;
    state.counters["height"] = atlas.TexHeight;
}
BENCHMARK(BM_AtlasFirstJapaneseOpen)->Unit(benchmark::kMillisecond);

// A rebuild with the faces already found: what each later open bringing new characters costs.
void BM_AtlasJapaneseRebuild(benchmark::State& state) {
    Context context;
    GlyphPlanner planner(embedded_face(), system_font_source());
    for (const auto& name : kalvix::testing::japanese_clip_names(100)) planner.note(name);
    const AtlasPlan& plan = planner.plan();
    ImFontAtlas atlas;
    StudioAtlas builder(TEXTURE_LIMIT);
    for (auto _ : state) benchmark::DoNotOptimize(builder.build(atlas, plan, planner.by_priority(), SIZES).data());
}
BENCHMARK(BM_AtlasJapaneseRebuild)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
