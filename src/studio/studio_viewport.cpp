// The central viewport: orbit and zoom input, the render size, rendering into the pixel list only
// when something changed, and the texture that shows it.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "base/numeric.hpp"
#include "studio/studio_app.hpp"

namespace kalvix::studio {

RenderSize render_size(float width, float height, float pixels_per_point) {
    // fmax and fmin pass over a NaN operand: one unknown side falls back on the other.
    const float longer = std::fmax(std::fmax(width, height), 1.0f);
    const float scale = std::fmin(SIZE_CAP / longer, pixels_per_point);
    const float pixel_width = std::fmax(width * scale, 1.0f);
    const float pixel_height = std::fmax(height * scale, 1.0f);
    return {saturating_cast<std::uint32_t>(pixel_width), saturating_cast<std::uint32_t>(pixel_height)};
}

namespace {

ColorImage color_image(std::span<const std::uint32_t> pixels, RenderSize size) {
    ColorImage image{size.width, size.height, {}};
    image.rgba.resize(pixels.size() * 4);
    std::uint8_t* out = image.rgba.data();
    if constexpr (std::endian::native == std::endian::little) {
        // R, G, B, A in memory is one word 0xAABBGGRR: swap red and blue, set alpha.
        for (const std::uint32_t pixel : pixels) {
            const std::uint32_t word =
                ((pixel >> 16) & 0xFFu) | (pixel & 0xFF00u) | ((pixel & 0xFFu) << 16) | 0xFF000000u;
            std::memcpy(out, &word, 4);
            out += 4;
        }
    } else {
        for (const std::uint32_t pixel : pixels) {
            out[0] = static_cast<std::uint8_t>(pixel >> 16);
            out[1] = static_cast<std::uint8_t>(pixel >> 8);
            out[2] = static_cast<std::uint8_t>(pixel);
            out[3] = 255;
            out += 4;
        }
    }
    return image;
}

}  // namespace

void viewport(StudioApp& app, Toolkit& ui) {
    const ViewportInput input = ui.viewport_area();
    Camera& camera = app.camera;

    if (input.dragged && input.primary_down) {
        // The picture follows the pointer: a drag to the right brings the near side along.
        camera.yaw = camera.yaw + input.pointer_dx * ORBIT_RATE;
        camera.pitch = std::clamp(camera.pitch - input.pointer_dy * ORBIT_RATE, -PITCH_LIMIT, PITCH_LIMIT);
        app.dirty = true;
    }
    if (input.hovered && input.scroll_y != 0.0f) {
        camera.zoom = std::clamp(camera.zoom * std::exp(input.scroll_y * ZOOM_RATE), MIN_ZOOM, MAX_ZOOM);
        app.dirty = true;
    }

    const RenderSize size = render_size(input.width, input.height, input.pixels_per_point);
    const bool same_size = app.preview_texture &&
                           ui.texture_size(*app.preview_texture) == std::array{size.width, size.height};
    if (app.dirty || !same_size) {
        app.pixels.resize(static_cast<std::size_t>(size.width) * size.height);
        render(app.scratch, app.pixels, size.width, size.height, app.scene ? &app.scene->model : nullptr, camera);
        ColorImage image = color_image(app.pixels, size);
        if (app.preview_texture) {
            ui.replace_texture(*app.preview_texture, std::move(image));
        } else {
            app.preview_texture = ui.load_texture(TEXTURE_NAME, std::move(image));
        }
        app.dirty = false;
    }

    if (app.preview_texture) ui.paint_texture(*app.preview_texture);
    if (!app.scene) ui.paint_centered_text(DROP_HINT);
}

}  // namespace kalvix::studio
