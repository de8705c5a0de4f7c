// The renderer with a cancel hook: pixel for pixel render when it is not cancelled, and stopping
// only before a mesh or before every 64th triangle of a mesh.
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "render/render_internal.hpp"
#include "support/cancel_counter.hpp"

namespace kalvix {
namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

// Small random triangles over the view; now and then a degenerate one or one with an index past
// its positions.
Mesh random_mesh(std::mt19937& rng, std::size_t triangles, bool textured) {
    std::uniform_real_distribution<float> coordinate(-1.0f, 1.0f);
    std::uniform_real_distribution<float> offset(-0.25f, 0.25f);
    Mesh mesh;
    for (std::size_t t = 0; t < triangles; ++t) {
        const Vec3 centre{coordinate(rng), coordinate(rng), coordinate(rng)};
        for (int corner = 0; corner < 3; ++corner) {
            mesh.positions.push_back({centre[0] + offset(rng), centre[1] + offset(rng), centre[2] + offset(rng)});
        }
        const auto first = static_cast<std::uint32_t>(3 * t);
        mesh.triangles.push_back({first, first + 1, rng() % 50 == 0 ? first + 1000 : first + 2});
    }
    mesh.color = {coordinate(rng), 0.5f, 0.8f};
    if (textured) {
        auto image = std::make_shared<TextureImage>();
        image->width = 3;
        image->height = 2;
        for (int k = 0; k < 24; ++k) image->rgba.push_back(static_cast<std::uint8_t>(rng()));
        MeshTexture texture;
        texture.image = image;
        for (std::size_t k = 0; k < mesh.positions.size(); ++k) texture.uvs.push_back({2 * coordinate(rng), coordinate(rng)});
        texture.nearest = rng() % 2 == 0;
        mesh.texture = std::move(texture);
    }
    return mesh;
}

struct Picture {
    std::vector<std::uint32_t> pixels;
    RenderScratch scratch;
    bool finished = false;
};

constexpr std::uint32_t WIDTH = 67;
constexpr std::uint32_t HEIGHT = 45;
const Camera CAMERA{0.7f, -0.3f, 1.0f};

Picture draw(const Model* model) {
    Picture p{std::vector<std::uint32_t>(WIDTH * HEIGHT, 0xFFFFFFFF), {}, true};
    render(p.scratch, p.pixels, WIDTH, HEIGHT, model, CAMERA);
    return p;
}

Picture draw_until(const Model* model, const testing::CancelCounter& counter) {
    Picture p{std::vector<std::uint32_t>(WIDTH * HEIGHT, 0xFFFFFFFF), {}, false};
    p.finished = render_until(p.scratch, p.pixels, WIDTH, HEIGHT, model, CAMERA, counter.check());
    return p;
}

// The model with only the first `kept` triangles of mesh `last`, and no mesh after it.
Model cut(const Model& model, std::size_t last, std::size_t kept) {
    Model out = model;
    out.meshes.resize(last + 1);
    out.meshes[last].triangles.resize(kept);
    return out;
}

TEST(RenderWithCancel, UncancelledDrawsExactlyAsRender) {
    std::mt19937 rng(31);
    for (int round = 0; round < 40; ++round) {
        Model model;
        const int meshes = 1 + static_cast<int>(rng() % 4);
        for (int m = 0; m < meshes; ++m) model.meshes.push_back(random_mesh(rng, rng() % 300, rng() % 2 == 0));
        const Picture expected = draw(&model);
        const std::atomic<bool> cancel{false};
        Picture got{std::vector<std::uint32_t>(WIDTH * HEIGHT, 0xFFFFFFFF), {}, false};
        ASSERT_TRUE(render_with_cancel(got.scratch, got.pixels, WIDTH, HEIGHT, &model, CAMERA, cancel));
        ASSERT_EQ(got.pixels, expected.pixels) << "round " << round;
        ASSERT_EQ(got.scratch.depth, expected.scratch.depth) << "round " << round;

        // Asked once per mesh and once per 64 triangles of each.
        int askings = 0;
        for (const Mesh& mesh : model.meshes) askings += 1 + static_cast<int>((mesh.triangles.size() + 63) / 64);
        const testing::CancelCounter never;
        EXPECT_TRUE(draw_until(&model, never).finished);
        EXPECT_EQ(never.asked, askings);
    }
}

TEST(RenderWithCancel, StopsBeforeAMeshOrEvery64thTriangle) {
    std::mt19937 rng(5);
    Model model;
    model.meshes.push_back(random_mesh(rng, 200, false));
    model.meshes.push_back(random_mesh(rng, 100, true));
    // Askings: mesh 0, its triangles 0, 64, 128, 192, then mesh 1, its triangles 0 and 64.
    struct Case {
        int yes_at;
        std::size_t last_mesh;  // the picture is that of the model up to here ...
        std::size_t kept;       // ... with this many of its triangles
    } cases[] = {
        {1, 0, 0},    // before the first mesh: background only
        {2, 0, 0},    // before its triangle 0
        {3, 0, 64},   // the flag came while triangle 10 was drawn: up to 63 are drawn
        {5, 0, 192},
        {6, 0, 200},  // before the second mesh: the first is complete
        {7, 1, 0},
        {8, 1, 64},   // the flag came while triangle 10 of the last mesh was drawn
    };
    for (const Case& c : cases) {
        const testing::CancelCounter counter{c.yes_at};
        const Picture stopped = draw_until(&model, counter);
        EXPECT_FALSE(stopped.finished) << c.yes_at;
        EXPECT_EQ(counter.asked, c.yes_at);
        const Model part = cut(model, c.last_mesh, c.kept);
        EXPECT_EQ(stopped.pixels, draw(&part).pixels) << c.yes_at;
        EXPECT_NE(stopped.pixels, draw(&model).pixels) << c.yes_at;
    }
    // Set after the last asking (while triangle 70 of the last mesh is drawn): finished, whole.
    const testing::CancelCounter late{9};
    const Picture whole = draw_until(&model, late);
    EXPECT_TRUE(whole.finished);
    EXPECT_EQ(whole.pixels, draw(&model).pixels);
}

TEST(RenderWithCancel, FlagSetBeforeTheCall) {
    std::mt19937 rng(8);
    Model model;
    model.meshes.push_back(random_mesh(rng, 10, false));
    const Model no_meshes;
    const Picture background = draw(nullptr);
    const std::atomic<bool> cancel{true};
    struct Case {
        const Model* model;
        bool finished;
    } cases[] = {{&model, false}, {nullptr, true}, {&no_meshes, true}};
    for (const Case& c : cases) {
        Picture p{std::vector<std::uint32_t>(WIDTH * HEIGHT, 0xFFFFFFFF), {}, false};
        p.scratch.depth.assign(5, 0.0f);
        EXPECT_EQ(render_with_cancel(p.scratch, p.pixels, WIDTH, HEIGHT, c.model, CAMERA, cancel), c.finished);
        EXPECT_EQ(p.pixels, background.pixels);
        // The depth list is reset whenever there is a model; without one it is left alone.
        if (c.model) {
            EXPECT_EQ(p.scratch.depth, std::vector<float>(WIDTH * HEIGHT, INF));
        } else {
            EXPECT_EQ(p.scratch.depth.size(), 5u);
        }
    }
    // Without a model the flag is not even read.
    const testing::CancelCounter counter{1};
    EXPECT_TRUE(draw_until(nullptr, counter).finished);
    EXPECT_EQ(counter.asked, 0);
}

}  // namespace
}  // namespace kalvix
