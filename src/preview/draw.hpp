#pragma once
// The preview's render worker: the cached file bytes to a picture, or to the text of a failure.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/byte_list.hpp"
#include "preview/preview_shared.hpp"

namespace kalvix {

inline constexpr const char* PREVIEW_CANCELLED = "The preview was cancelled.";
inline constexpr const char* PREVIEW_RENDER_FAILED = "Preview rendering failed";

using PreviewPixels = std::expected<std::vector<std::uint32_t>, std::string>;

// Loads bytes and draws them at width x height (each at least 1) with the start camera of every
// program, testing cancel before loading, in the loader and in the renderer.
PreviewPixels render_preview(std::span<const std::uint8_t> bytes, std::size_t width, std::size_t height,
                             const std::atomic<bool>& cancel);

using PreviewRenderer = PreviewPixels (*)(std::span<const std::uint8_t>, std::size_t, std::size_t,
                                          const std::atomic<bool>&);

// The worker thread's body: renders with render (render_preview unless given) and puts the picture
// or the failure into the shared slot, unless the preview was cancelled meanwhile. Nothing escapes
// it: a failure escaping render becomes PREVIEW_RENDER_FAILED.
void render_worker(std::shared_ptr<const ByteList> bytes, std::shared_ptr<PreviewShared> shared, std::size_t width,
                   std::size_t height, PreviewRenderer render = render_preview) noexcept;

}  // namespace kalvix
