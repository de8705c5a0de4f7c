#pragma once
// Windows icon files (.ico) from drawn icon images: each image as a 32-bit bottom-up bitmap with
// its mask, except those of 256 pixels and more, which Windows expects as PNG.
#include <cstdint>
#include <span>
#include <vector>

#include "ui/icon.hpp"

namespace kalvix::ui {

// A PNG file of the image: RGBA, 8 bits a channel, its data in uncompressed deflate blocks.
std::vector<std::uint8_t> png_file(const IconImage& image);

// An .ico file holding the images in the order given. Each image is square, 1 to 256 pixels.
std::vector<std::uint8_t> ico_file(std::span<const IconImage> images);

}  // namespace kalvix::ui
