// Feeds arbitrary bytes to the PNG/JPEG texture decoder and checks the shape of what it returns.
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/gltf/texture.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kalvix;
    const auto image = decode_texture(std::span(data, size));
    if (image) {
        if (image->width == 0 || image->height == 0 || image->width > MAX_TEXTURE_SIDE ||
            image->height > MAX_TEXTURE_SIDE ||
            image->rgba.size() != std::size_t{image->width} * image->height * 4) {
            __builtin_trap();
        }
    }
    return 0;
}
