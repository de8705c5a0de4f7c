/*
 * Turns cached GLB bytes into a preview picture: render_preview loads the model and draws it, and
 * render_worker wraps that call so every outcome, thrown ones included, becomes a PreviewResult
 * put into PreviewShared. The cancel flag is read before loading, inside the loader and the
 * renderer, and once more before the result is stored.
 */
#include "preview/draw.hpp"

#include <limits>
#include <stdexcept>
#include <utility>

#include "preview/load_glb_bytes.hpp"
#include "render/render.hpp"

namespace kalvix {

PreviewPixels render_preview(std::span<const std::uint8_t> bytes, std::size_t width, std::size_t height,
                             const std::atomic<bool>& cancel) {
    if (cancel.load(std::memory_order_relaxed)) return std::unexpected(PREVIEW_CANCELLED);
    auto model = load_glb_bytes(bytes, cancel);
    if (!model) return std::unexpected(std::move(model.error().message));
    constexpr std::size_t MAX_SIDE = std::numeric_limits<std::uint32_t>::max();
    // The renderer takes u32 sides; a zero or larger side throws after loading, which
    // render_worker turns into PREVIEW_RENDER_FAILED.
    if (width == 0 || height == 0 || width > MAX_SIDE || height > MAX_SIDE) {
        throw std::invalid_argument("render size");
    }
    std::vector<std::uint32_t> pixels(width * height);
    RenderScratch scratch;
    const Camera camera = start_camera(model->yaw_offset);
    if (!render_with_cancel(scratch, pixels, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                            &*model, camera, cancel)) {
        return std::unexpected(PREVIEW_CANCELLED);
    }
    return pixels;
}

void render_worker(std::shared_ptr<const ByteList> bytes, std::shared_ptr<PreviewShared> shared, std::size_t width,
                   std::size_t height, PreviewRenderer render) noexcept {
    if (!shared) return;
    PreviewResult result;
    try {
        // Null bytes are passed on as an empty span, which load_glb_bytes rejects as not a GLB.
        const std::span<const std::uint8_t> data = bytes ? std::span<const std::uint8_t>(*bytes) : std::span<const std::uint8_t>();
        auto pixels = render(data, width, height, shared->cancel);
        if (pixels) {
            result = PreviewImage{std::move(*pixels), width, height};
        } else {
            result = PreviewError{std::move(pixels.error())};
        }
    } catch (...) {
        try {
            // Building the error text can itself run out of memory; the inner fallback still
            // leaves a failure.
            result = PreviewError{PREVIEW_RENDER_FAILED};
        } catch (...) {
            result = PreviewError{};  // still a failure, without its text
        }
    }
    // Once cancel is set the result is dropped and the slot stays as it was.
    if (shared->cancel.load(std::memory_order_relaxed)) return;
    try {
        shared->put(std::move(result));
    } catch (...) {
        // A lock that cannot be taken loses the result; the window keeps its loading look.
    }
}

}  // namespace kalvix
