// The studio's frame while a clip plays: a skinned tube of 100,000 vertices bent by a three-bone
// clip, in the viewport of a 1060 x 720 window (862 x 662 points beside the side panel and above
// the motion panel, at 1 pixel per point). One frame is the clock step, the evaluation (sampling,
// world matrices, skinning, normalising), the render and the colour image handed to the texture
// upload; the panels go to a toolkit that draws nothing. The GPU upload itself is not part of it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <utility>

#include "studio/glyph_plan.hpp"
#include "studio/studio_app.hpp"

namespace {

using namespace kalvix;
using namespace kalvix::studio;

constexpr std::uint32_t AROUND = 100;
constexpr std::uint32_t RINGS = 1000;  // AROUND * RINGS = 100,000 vertices
constexpr std::size_t BONES = 4;
constexpr float LENGTH = 4.0f;
constexpr float VIEW_WIDTH = 862.0f;
constexpr float VIEW_HEIGHT = 662.0f;

Mat4 translation(float x, float y, float z) {
    Mat4 m = IDENTITY_MATRIX;
    m[3] = {x, y, z, 1.0f};
    return m;
}

// Node 0 holds the mesh; nodes 1..4 are a chain of bones along +y, one unit apart.
StudioScene skinned_tube() {
    StudioScene scene;
    Mesh mesh;
    SkinBinding binding;
    binding.skin = 0;
    binding.node = 0;
    for (std::uint32_t ring = 0; ring < RINGS; ++ring) {
        const float y = LENGTH * static_cast<float>(ring) / (RINGS - 1);
        const float along = y / (LENGTH / BONES);  // in bones
        const auto bone = std::min<std::size_t>(static_cast<std::size_t>(along), BONES - 1);
        const auto next = std::min<std::size_t>(bone + 1, BONES - 1);
        const float t = std::clamp(along - static_cast<float>(bone), 0.0f, 1.0f);
        for (std::uint32_t k = 0; k < AROUND; ++k) {
            const double a = 2 * std::numbers::pi * k / AROUND;
            mesh.positions.push_back({static_cast<float>(0.3 * std::cos(a)), y, static_cast<float>(0.3 * std::sin(a))});
            VertexInfluence influence;
            influence.joints = {static_cast<std::uint16_t>(bone), static_cast<std::uint16_t>(next), 0, 0};
            influence.weights = {1.0f - t, t, 0.0f, 0.0f};
            binding.influences.push_back(influence);
        }
    }
    for (std::uint32_t ring = 0; ring + 1 < RINGS; ++ring) {
        for (std::uint32_t k = 0; k < AROUND; ++k) {
            const std::uint32_t a = ring * AROUND + k, b = ring * AROUND + (k + 1) % AROUND;
            mesh.triangles.push_back({a, b, b + AROUND});
            mesh.triangles.push_back({a, b + AROUND, a + AROUND});
        }
    }
    binding.rest_positions = mesh.positions;
    scene.model.meshes.push_back(std::move(mesh));
    scene.model.yaw_offset = GLTF_YAW_OFFSET;
    scene.bindings.push_back(std::move(binding));

    scene.nodes.resize(1 + BONES);
    Skin skin;
    for (std::size_t b = 0; b < BONES; ++b) {
        SceneNode& node = scene.nodes[1 + b];
        node.parent = b == 0 ? std::nullopt : std::optional<std::size_t>(b);
        const float step = b == 0 ? 0.0f : LENGTH / BONES;
        node.rest_translation = {0.0f, step, 0.0f};
        node.rest_matrix = translation(0.0f, step, 0.0f);
        skin.joints.push_back(1 + b);
        skin.inverse_binds.push_back(translation(0.0f, -static_cast<float>(b) * LENGTH / BONES, 0.0f));
    }
    scene.skins.push_back(std::move(skin));
    for (std::size_t n = 0; n <= BONES; ++n) scene.order.push_back(n);
    scene.world.assign(1 + BONES, IDENTITY_MATRIX);
    scene.rest_center = {0.0, LENGTH / 2.0, 0.0};
    scene.rest_radius = std::sqrt(0.6 * 0.6 * 2 + LENGTH * LENGTH) / 2.0;

    // Every bone after the first bends about z: 0, 40 and 0 degrees over two seconds.
    AnimationClip bend{"Bend", {}, 2.0f};
    const float s = std::sin(0.349066f), c = std::cos(0.349066f);
    for (std::size_t b = 1; b < BONES; ++b) {
        bend.channels.push_back(AnimationChannel{{0.0f, 1.0f, 2.0f},
                                                 {{0, 0, 0, 1}, {0, 0, s, c}, {0, 0, 0, 1}},
                                                 1 + b,
                                                 Interpolation::Linear,
                                                 ChannelPath::Rotation});
    }
    scene.clips.push_back(std::move(bend));
    if (!scene.rest_pose()) std::abort();
    return scene;
}

// A toolkit that lays out nothing: the frame's cost is the studio's own. With a glyph planner it
// notes every text as the studio's Dear ImGui toolkit does.
struct NullToolkit final : Toolkit {
    Clock::time_point clock{};
    std::vector<KeyPress> keys;
    std::vector<std::uint8_t> uploaded;
    GlyphPlanner* glyphs = nullptr;
    std::vector<std::optional<std::filesystem::path>> drops;

    void seen(std::string_view text) {
        if (glyphs) glyphs->note(text);
    }

    void set_dark_theme() override {}
    Clock::time_point now() override { return clock; }
    std::vector<std::optional<std::filesystem::path>> dropped_files() override { return std::exchange(drops, {}); }
    std::vector<KeyPress>& key_presses() override { return keys; }
    void set_title(std::string_view text) override { seen(text); }
    void request_repaint_after(std::chrono::milliseconds) override {}
    void request_repaint() override {}
    void top_panel(std::string_view, const Body& body) override { body(); }
    void bottom_panel(std::string_view, const Body& body) override { body(); }
    void right_panel(std::string_view, float, const Body& body) override { body(); }
    void central_panel(const Body& body) override { body(); }
    void wrapping_row(const Body& body) override { body(); }
    void row(const Body& body) override { body(); }
    float available_width() override { return 1060.0f; }
    void set_slider_width(float) override {}
    void add_space(float) override {}
    void separator() override {}
    void heading(std::string_view text) override { seen(text); }
    void label(std::string_view text) override { seen(text); }
    void colored_label(std::string_view text, Color32) override { seen(text); }
    void weak_label(std::string_view text) override { seen(text); }
    bool button(std::string_view text, std::string_view) override {
        seen(text);
        return false;
    }
    bool checkbox(std::string_view text, bool&) override {
        seen(text);
        return false;
    }
    bool slider(std::string_view, float&, const SliderSpec&) override { return false; }
    void combo(std::string_view, std::string_view shown, std::span<const std::string_view> items, std::size_t&) override {
        seen(shown);
        for (const auto item : items) seen(item);
    }
    void grid(std::string_view, std::span<const std::array<std::string, 2>> rows) override {
        for (const auto& row : rows) {
            seen(row[0]);
            seen(row[1]);
        }
    }
    ViewportInput viewport_area() override { return {VIEW_WIDTH, VIEW_HEIGHT, false, false, 0, 0, false, 0, 1.0f}; }
    TextureId load_texture(std::string_view, ColorImage image) override {
        uploaded = std::move(image.rgba);
        return TextureId{1};
    }
    std::array<std::uint32_t, 2> texture_size(TextureId) override {
        return {static_cast<std::uint32_t>(VIEW_WIDTH), static_cast<std::uint32_t>(VIEW_HEIGHT)};
    }
    void replace_texture(TextureId, ColorImage image) override { uploaded = std::move(image.rgba); }
    void paint_texture(TextureId) override {}
    void paint_centered_text(std::string_view text) override { seen(text); }
};

void BM_PlayingFrame(benchmark::State& state) {
    NullToolkit ui;
    StudioApp app = create_app(ui, std::nullopt);
    app.scene = skinned_tube();
    app.camera = start_camera(GLTF_YAW_OFFSET);
    app.playback.playing = true;
    app.last_frame = ui.clock;
    for (auto _ : state) {
        ui.clock += std::chrono::milliseconds(33);
        app.update(ui);
        benchmark::DoNotOptimize(ui.uploaded.data());
    }
    if (app.error) state.SkipWithError(app.error->c_str());
    state.counters["vertices"] = static_cast<double>(app.scene->model.meshes[0].positions.size());
}
BENCHMARK(BM_PlayingFrame)->Unit(benchmark::kMillisecond);

void BM_Evaluate(benchmark::State& state) {
    StudioScene scene = skinned_tube();
    float time = 0.0f;
    for (auto _ : state) {
        time = std::fmod(time + 0.033f, 2.0f);
        if (!scene.evaluate(0, time)) state.SkipWithError("evaluation failed");
        benchmark::DoNotOptimize(scene.model.meshes[0].positions.data());
    }
}
BENCHMARK(BM_Evaluate)->Unit(benchmark::kMillisecond);

void BM_Render(benchmark::State& state) {
    const StudioScene scene = skinned_tube();
    RenderScratch scratch;
    const RenderSize size = render_size(VIEW_WIDTH, VIEW_HEIGHT, 1.0f);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size.width) * size.height);
    const Camera camera = start_camera(GLTF_YAW_OFFSET);
    for (auto _ : state) {
        render(scratch, pixels, size.width, size.height, &scene.model, camera);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_Render)->Unit(benchmark::kMillisecond);

// Opening an ASCII-named GLB with ASCII clip names by a drop, and the frame that shows it, paired:
// without (0) and with (1) the glyph planner noting every text shown. An ASCII open brings no
// character the atlas lacks, so the second costs only the noting.
void BM_OpenAsciiFile(benchmark::State& state) {
    NullToolkit ui;
    const auto glyphs = std::make_unique<GlyphPlanner>(nullptr, nullptr);
    glyphs->plan();
    if (state.range(0) == 1) ui.glyphs = glyphs.get();
    StudioApp app = create_app(ui, std::nullopt);
    const std::filesystem::path file = std::filesystem::path(KALVIX_FIXTURE_DIR) / "animated_cube.glb";
    for (auto _ : state) {
        ui.drops.emplace_back(file);
        app.update(ui);
        benchmark::DoNotOptimize(ui.uploaded.data());
    }
    if (app.error) state.SkipWithError(app.error->c_str());
    if (glyphs->pending()) state.SkipWithError("an ASCII file asked for a new atlas");
}
BENCHMARK(BM_OpenAsciiFile)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// An idle frame of that file (nothing to render), paired the same way: the noting alone.
void BM_AsciiIdleFrame(benchmark::State& state) {
    NullToolkit ui;
    GlyphPlanner glyphs(nullptr, nullptr);
    glyphs.plan();
    StudioApp app = create_app(ui, std::filesystem::path(KALVIX_FIXTURE_DIR) / "animated_cube.glb");
    app.update(ui);
    app.playback.playing = false;
    if (state.range(0) == 1) ui.glyphs = &glyphs;
    for (auto _ : state) app.update(ui);
    if (app.error) state.SkipWithError(app.error->c_str());
}
BENCHMARK(BM_AsciiIdleFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
