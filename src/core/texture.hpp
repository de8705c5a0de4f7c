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

#include "core/model.hpp"

namespace kalvix {

inline constexpr std::uint32_t MAX_TEXTURE_SIDE = 8192;
// The largest single allocation one decode may make.
inline constexpr std::size_t MAX_TEXTURE_ALLOC = 536870912;

// Sampler numbers as glTF stores them.
inline constexpr int FILTER_NEAREST = 9728;
inline constexpr int FILTER_LINEAR = 9729;
inline constexpr int FILTER_NEAREST_MIPMAP_NEAREST = 9984;
inline constexpr int FILTER_LINEAR_MIPMAP_NEAREST = 9985;
inline constexpr int FILTER_NEAREST_MIPMAP_LINEAR = 9986;
inline constexpr int FILTER_LINEAR_MIPMAP_LINEAR = 9987;
inline constexpr int WRAP_MODE_CLAMP_TO_EDGE = 33071;
inline constexpr int WRAP_MODE_MIRRORED_REPEAT = 33648;
inline constexpr int WRAP_MODE_REPEAT = 10497;

// One linear base-colour component to display space (the sRGB transfer function), clamped to 0..1.
float color_from_factor(float c);

// True when the sampler asks for nearest-texel filtering.
bool nearest_from_sampler(std::optional<int> mag_filter, std::optional<int> min_filter);

// The stored wrap code of a sampler's wrap mode; an absent mode repeats.
std::uint8_t wrap_code(std::optional<int> mode);

// PNG or JPEG, recognised by content, to RGBA8 within the size and allocation limits; nothing for
// any other format, a broken image or one beyond the limits.
std::optional<TextureImage> decode_texture(std::span<const std::uint8_t> bytes);

// An image stored in a buffer view, keyed by the bytes it covers.
struct ImageViewKey {
    std::size_t buffer = 0;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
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

    // An empty cache resolving URIs beside the model.
    static TextureCache for_model(const std::filesystem::path& model_path);
};

// The bytes of a buffer-view image, or nothing when the range lies outside the loaded buffer.
std::optional<std::span<const std::uint8_t>> view_bytes(std::span<const std::vector<std::uint8_t>> buffers,
                                                        const ImageViewKey& key);

}  // namespace kalvix
