#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "model/model.hpp"

namespace kalvix {

// PNG or JPEG bytes to RGBA8 through the image decoder library, within the texture limits; the
// format checks of decode_texture come first.
std::optional<TextureImage> decode_png_or_jpeg(std::span<const std::uint8_t> bytes);

}  // namespace kalvix
