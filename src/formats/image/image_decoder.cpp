// The image decoder library is compiled into this file only, with internal linkage, so that it
// cannot clash with another copy linked into a program. stb_checked.cmake beside it makes
// the checked copy of its header and sets how this file is built.
#include "formats/image/image_decoder.hpp"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "formats/gltf/texture.hpp"

namespace kalvix {
namespace {

// Every block the decoder asks for goes through these, so that no single allocation of one
// decode (the inflated rows, the pixel buffers) can exceed the limit. The largest accepted
// image, 8192 x 8192 RGBA8, needs two blocks of about 256 MiB at once. Every byte of a block
// starts zeroed, the part a reallocation adds too: a corrupt file can leave parts of the
// decoder's tables and pixel buffers unwritten (a JPEG component no scan covers, a scan cut
// short), and those must not show earlier heap contents.
void* limited_malloc(std::size_t size) { return size > MAX_TEXTURE_ALLOC ? nullptr : std::calloc(1, size); }

void* limited_realloc(void* block, std::size_t old_size, std::size_t size) {
    if (size > MAX_TEXTURE_ALLOC) return nullptr;
    auto* grown = static_cast<unsigned char*>(std::realloc(block, size));
    if (grown != nullptr && size > old_size) std::memset(grown + old_size, 0, size - old_size);
    return grown;
}

}  // namespace
}  // namespace kalvix

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_FAILURE_STRINGS
#define STBI_MAX_DIMENSIONS 8192
#define STBI_MALLOC(size) ::kalvix::limited_malloc(size)
#define STBI_REALLOC_SIZED(block, old_size, size) ::kalvix::limited_realloc(block, old_size, size)
#define STBI_FREE(block) std::free(block)
#include <stb_image_checked.h>

namespace kalvix {

static_assert(STBI_MAX_DIMENSIONS == MAX_TEXTURE_SIDE);

std::optional<TextureImage> decode_png_or_jpeg(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::nullopt;
    int width = 0, height = 0, channels = 0;
    // Freed on every way out, the copy below running out of memory included.
    const std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> pixels(
        stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels, 4),
        &stbi_image_free);
    if (pixels == nullptr) return std::nullopt;
    std::optional<TextureImage> image;
    if (width > 0 && height > 0) {
        image.emplace();
        image->width = static_cast<std::uint32_t>(width);
        image->height = static_cast<std::uint32_t>(height);
        const std::size_t size = std::size_t{image->width} * image->height * 4;
        image->rgba.assign(pixels.get(), pixels.get() + size);
    }
    return image;
}

}  // namespace kalvix
