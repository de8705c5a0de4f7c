#pragma once
// Base-colour textures of glTF materials: the display colour of a factor, the sampler choices,
// the image decoder and the per-load image cache.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "formats/gltf/gltf_document.hpp"
#include "model/model.hpp"

namespace kalvix {

inline constexpr std::uint32_t MAX_TEXTURE_SIDE = 8192;
// The largest single allocation one decode may make.
inline constexpr std::size_t MAX_TEXTURE_ALLOC = 536870912;

// One linear base-colour component to display space (the sRGB transfer function), clamped to 0..1.
float color_from_factor(float c);

// True when the sampler asks for nearest-texel filtering.
bool nearest_from_sampler(std::optional<std::uint32_t> mag_filter, std::optional<std::uint32_t> min_filter);

// The stored wrap code of a sampler's wrap mode (gltf::WRAP_ values).
std::uint8_t wrap_code(std::uint32_t mode);

// PNG or JPEG, recognised by content, to RGBA8 within the size and allocation limits; nothing for
// any other format, a broken image or one beyond the limits.
std::optional<TextureImage> decode_texture(std::span<const std::uint8_t> bytes);

// An image stored in a buffer view, keyed by the bytes it covers.
struct ImageViewKey {
    std::size_t buffer = 0;
    std::size_t offset = 0;
    std::size_t length = 0;
    bool operator==(const ImageViewKey&) const = default;
};

// A buffer-view range, or a URI exactly as written in the document.
using ImageKey = std::variant<ImageViewKey, std::string>;

struct ImageKeyHash {
    std::size_t operator()(const ImageKey& key) const noexcept;
};

// The images of one load. An entry without an image records one that could not be had, so it
// is not tried again.
struct TextureCache {
    std::unordered_map<ImageKey, std::shared_ptr<const TextureImage>, ImageKeyHash> entries;
    // Where image URIs are resolved; none allows embedded images only.
    std::optional<std::filesystem::path> base_folder;
    // Asked while an image's data URI is decoded; a yes leaves the image out, unrecorded, and
    // sets stopped, which ends the walk as cancelled.
    CancelCheck cancelled;
    bool stopped = false;

    // An empty cache resolving URIs beside the model.
    static TextureCache for_model(const std::filesystem::path& model_path);
};

// The bytes of a buffer-view image, or nothing when the range lies outside the loaded buffer.
std::optional<std::span<const std::uint8_t>> view_bytes(const gltf::BufferData& data, const ImageViewKey& key);

// The decoded image, from the cache or decoded now and recorded there, success or not.
std::shared_ptr<const TextureImage> lookup_image(TextureCache& cache, const gltf::BufferData& data,
                                                 const gltf::Document& document, const gltf::Image& image);

// The base-colour texture of a primitive with `position_count` positions under `material`, or
// nothing when any part of it is missing or unusable.
std::optional<MeshTexture> base_color_texture(const gltf::Document& document, const gltf::Primitive& primitive,
                                              const gltf::Material& material, std::size_t position_count,
                                              const gltf::BufferData& data, TextureCache& cache);

}  // namespace kalvix
