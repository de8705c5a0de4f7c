// The render worker and the slot it shares with the preview window.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "load/load_model.hpp"
#include "preview/draw.hpp"
#include "preview/preview_shared.hpp"
#include "render/render.hpp"
#include "support/gltf_builder.hpp"

namespace kalvix {
namespace {

std::shared_ptr<const ByteList> fixture_bytes() {
    std::ifstream in(std::filesystem::path(KALVIX_FIXTURE_DIR) / "textured_quad.glb", std::ios::binary);
    return std::make_shared<const ByteList>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A GLB whose only node shows nothing.
std::shared_ptr<const ByteList> empty_scene() {
    testing::GltfBuilder b;
    b.push("scenes", {{"nodes", {b.node(nlohmann::json::object())}}});
    return std::make_shared<const ByteList>(b.glb());
}

PreviewResult run_worker(std::shared_ptr<const ByteList> bytes, std::size_t width, std::size_t height,
                         bool cancelled = false, PreviewRenderer render = render_preview) {
    auto shared = std::make_shared<PreviewShared>();
    shared->cancel = cancelled;
    // On a thread of its own, as in the handler.
    std::thread worker(render_worker, std::move(bytes), shared, width, height, render);
    worker.join();
    return shared->take();
}

TEST(PreviewWorker, PutsTheRenderersPictureIntoTheSlot) {
    const auto result = run_worker(fixture_bytes(), 300, 200);
    const auto* image = std::get_if<PreviewImage>(&result);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 300u);
    EXPECT_EQ(image->height, 200u);
    // The viewer's start camera on the same file.
    const auto model = load_model(std::filesystem::path(KALVIX_FIXTURE_DIR) / "textured_quad.glb");
    ASSERT_TRUE(model);
    std::vector<std::uint32_t> expected(300 * 200);
    RenderScratch scratch;
    render(scratch, expected, 300, 200, &*model, Camera{model->yaw_offset + 0.45f, -0.3f, 1.0f});
    EXPECT_EQ(image->pixels, expected);
}

TEST(PreviewWorker, FailuresBecomeTextsAndCancelLeavesTheSlotEmpty) {
    struct Case {
        const char* name;
        PreviewResult result;
        const char* message;  // nothing: the slot stays empty
    } cases[] = {
        {"not a model", run_worker(empty_scene(), 64, 64), "The model has no drawable surface."},
        {"not a GLB", run_worker(std::make_shared<const ByteList>(12, 0), 64, 64),
         "This file is not a binary glTF model."},
        {"a failure escaping the renderer",
         run_worker(fixture_bytes(), 64, 64, false,
                    [](std::span<const std::uint8_t>, std::size_t, std::size_t, const std::atomic<bool>&) -> PreviewPixels {
                        throw std::out_of_range("index");
                    }),
         "Preview rendering failed"},
        {"cancelled before it ran", run_worker(fixture_bytes(), 64, 64, true), nullptr},
    };
    for (const Case& c : cases) {
        if (c.message == nullptr) {
            EXPECT_TRUE(std::holds_alternative<std::monostate>(c.result)) << c.name;
            continue;
        }
        const auto* error = std::get_if<PreviewError>(&c.result);
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->message, c.message) << c.name;
    }
}

TEST(PreviewWorker, RenderPreviewChecksTheFlagBeforeLoading) {
    const std::atomic<bool> cancel{true};
    // Even bytes that are no GLB at all are not looked at.
    const auto result = render_preview(ByteList(3, 0), 64, 64, cancel);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "The preview was cancelled.");
}

TEST(PreviewShared, APoisonedLockLeavesTheSlotAlone) {
    auto shared = std::make_shared<PreviewShared>();
    ASSERT_TRUE(shared->put(PreviewError{"first"}));
    EXPECT_THROW(shared->with_slot([](PreviewResult&) { throw std::runtime_error("holder failed"); }),
                 std::runtime_error);

    // The worker's result is dropped, and the window's poll finds nothing and keeps its look.
    std::thread worker(render_worker, fixture_bytes(), shared, 64, 64, render_preview);
    worker.join();
    PreviewWindowState state{std::nullopt, shared, false};
    EXPECT_FALSE(poll_result(state));
    EXPECT_FALSE(state.image);
    EXPECT_FALSE(state.failed);
    EXPECT_FALSE(shared->put(PreviewError{"later"}));
}

TEST(PreviewShared, PollTakesOneResultOut) {
    auto shared = std::make_shared<PreviewShared>();
    PreviewWindowState state{std::nullopt, shared, false};
    EXPECT_FALSE(poll_result(state)) << "the worker is still busy";

    ASSERT_TRUE(shared->put(PreviewImage{{1, 2, 3, 4}, 2, 2}));
    EXPECT_TRUE(poll_result(state));
    ASSERT_TRUE(state.image);
    EXPECT_EQ(state.image->pixels, (std::vector<std::uint32_t>{1, 2, 3, 4}));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(shared->take())) << "the slot is empty again";

    ASSERT_TRUE(shared->put(PreviewError{"The preview was cancelled."}));
    PreviewWindowState failing{std::nullopt, shared, false};
    EXPECT_TRUE(poll_result(failing));
    EXPECT_TRUE(failing.failed);
    EXPECT_FALSE(failing.image);
}

}  // namespace
}  // namespace kalvix
