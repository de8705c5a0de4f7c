// The studio's font atlas (Dear ImGui with its FreeType builder, the studio's face and the
// system's faces through fontconfig): what opening a file with 100 Japanese clip names costs in glyphs,
// against the atlas of a file whose texts are all ASCII, which is the one the studio starts
// with and keeps. The texture upload to the GPU is not part of it (no GL context here).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <array>
#include <string>
#include <vector>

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

// The first open in a process of a file with these names: the system's faces found and read,
// then the build. Counts the characters planned.
std::vector<ImFont*> first_open(const std::vector<std::string>& names, StudioAtlas& builder, ImFontAtlas& atlas,
                                std::size_t& characters) {
    GlyphPlanner planner(embedded_face(), system_font_source());
    for (const auto& name : names) planner.note(name);
    const AtlasPlan& plan = planner.plan();
    auto fonts = builder.build(atlas, plan, planner.by_priority(), SIZES);
    characters = 0;
    for (const auto& face : plan.faces) characters += face.characters.size();
    return fonts;
}

// The first open of such a file in a process.
void BM_AtlasFirstJapaneseOpen(benchmark::State& state) {
    Context context;
    const auto names = kalvix::testing::japanese_clip_names(100);
    ImFontAtlas atlas;
    StudioAtlas builder(TEXTURE_LIMIT);
    std::size_t characters = 0;
    for (auto _ : state) benchmark::DoNotOptimize(first_open(names, builder, atlas, characters).data());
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

// A file of 20,000 ideographs (U+4E00 on) in names of 20: the system's face is found and read,
// then every glyph it has is rasterised at both sizes; those it lacks are U+FFFD.
void BM_Atlas20000Ideographs(benchmark::State& state) {
    Context context;
    std::vector<std::string> names;
    for (char32_t first = 0x4E00; first < 0x4E00 + 20000; first += 20) {
        std::string name;
        for (char32_t c = first; c < first + 20; ++c) {
            name += static_cast<char>(0xE0 | c >> 12);
            name += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            name += static_cast<char>(0x80 | (c & 0x3F));
        }
        names.push_back(std::move(name));
    }
    ImFontAtlas atlas;
    StudioAtlas builder(TEXTURE_LIMIT);
    std::size_t drawn = 0;
    std::size_t characters = 0;
    for (auto _ : state) {
        const auto fonts = first_open(names, builder, atlas, characters);
        drawn = 0;
        for (char32_t c = 0x4E00; c < 0x4E00 + 20000; ++c) {
            const ImFontGlyph* glyph = fonts[0]->FindGlyphNoFallback(static_cast<ImWchar>(c));
            drawn += glyph && glyph->Codepoint != REPLACEMENT_CHARACTER ? 1 : 0;
        }
    }
    state.counters["drawn"] = static_cast<double>(drawn);
    state.counters["width"] = atlas.TexWidth;
    state.counters["height"] = atlas.TexHeight;
}
BENCHMARK(BM_Atlas20000Ideographs)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
