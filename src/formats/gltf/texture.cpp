/*
 * Turns a glTF material's base colour into what a mesh carries: the factor mapped to display
 * colour and, when the texture coordinates are usable, a decoded image with its filter and wrap
 * codes. base_color_texture reads the primitive's TEXCOORD_n accessor, checks it, and then asks
 * lookup_image. lookup_image keys each image by its buffer view's range or by its URI, so that a
 * source is decoded at most once per cache, even when it fails to decode. A cancelled URI read
 * sets cache.stopped, which the scene walk checks after each primitive.
 */
#include "formats/gltf/texture.hpp"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "formats/gltf/gltf_accessor.hpp"
#include "formats/image/image_decoder.hpp"

namespace kalvix {

// Clamps to [0, 1], where a NaN fails c > 0 and becomes 0, then applies the sRGB encoding curve:
// linear up to 0.0031308 and a power of 1/2.4 above it. For example, 0.5 gives 0.5^0.4167 ≈ 0.749,
// times 1.055 ≈ 0.790, minus 0.055 ≈ 0.735.
float color_from_factor(float c) {
    // NaN cannot come from JSON, but it must not escape the colour range either.
    c = c > 0.0f ? (c < 1.0f ? c : 1.0f) : 0.0f;
    if (c <= 0.0031308f) return c * 12.92f;
    const float scaled = std::pow(c, 0.41666666f) * 1.055f;
    return scaled + -0.055f;
}

// A magnification filter, when given, decides alone. Otherwise any nearest minification variant
// counts, and no filter at all means smooth sampling.
bool nearest_from_sampler(std::optional<std::uint32_t> mag_filter, std::optional<std::uint32_t> min_filter) {
    if (mag_filter) return *mag_filter == gltf::FILTER_NEAREST;
    if (!min_filter) return false;
    return *min_filter == gltf::FILTER_NEAREST || *min_filter == gltf::FILTER_NEAREST_MIPMAP_NEAREST ||
           *min_filter == gltf::FILTER_NEAREST_MIPMAP_LINEAR;
}

// Repeat and any unrecognised mode both give repeat.
std::uint8_t wrap_code(std::uint32_t mode) {
    if (mode == gltf::WRAP_CLAMP_TO_EDGE) return WRAP_CLAMP_TO_EDGE;
    if (mode == gltf::WRAP_MIRRORED_REPEAT) return WRAP_MIRRORED_REPEAT;
    return WRAP_REPEAT;
}

namespace {

bool is_png(std::span<const std::uint8_t> b) {
    static constexpr std::uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return b.size() >= 8 && std::memcmp(b.data(), SIGNATURE, 8) == 0;
}

bool is_jpeg(std::span<const std::uint8_t> b) { return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF; }

}  // namespace

// Only bytes with a PNG or JPEG signature reach the decoder; anything else gives nothing without a
// decode attempt.
std::optional<TextureImage> decode_texture(std::span<const std::uint8_t> bytes) {
    if (!is_png(bytes) && !is_jpeg(bytes)) return std::nullopt;
    return decode_png_or_jpeg(bytes);
}

// URI keys hash their string. View keys mix buffer, offset and length by multiply and xor, so
// views that differ in any one field usually hash apart.
std::size_t ImageKeyHash::operator()(const ImageKey& key) const noexcept {
    if (const auto* uri = std::get_if<std::string>(&key)) return std::hash<std::string>{}(*uri);
    const auto& view = std::get<ImageViewKey>(key);
    std::size_t h = std::hash<std::size_t>{}(view.buffer);
    h = h * 1000003u ^ std::hash<std::size_t>{}(view.offset);
    h = h * 1000003u ^ std::hash<std::size_t>{}(view.length);
    return h;
}

// A bare file name has an empty parent, so relative URIs then resolve against ".".
TextureCache TextureCache::for_model(const std::filesystem::path& model_path) {
    TextureCache cache;
    auto parent = model_path.parent_path();
    cache.base_folder = parent.empty() ? std::filesystem::path(".") : std::move(parent);
    return cache;
}

std::optional<std::span<const std::uint8_t>> view_bytes(const gltf::BufferData& data, const ImageViewKey& key) {
    return data.range(key.buffer, key.offset, key.length);
}

std::shared_ptr<const TextureImage> lookup_image(TextureCache& cache, const gltf::BufferData& data,
                                                 const gltf::Document& document, const gltf::Image& image) {
    ImageKey key;
    if (image.buffer_view) {
        const gltf::BufferView& view = document.buffer_views[*image.buffer_view];
        key = ImageViewKey{view.buffer, view.byte_offset, view.byte_length};
    } else if (image.uri) {
        key = *image.uri;
    } else {
        return nullptr;
    }
    // A hit may hold null for an image that failed before, so that failure is not retried.
    if (const auto found = cache.entries.find(key); found != cache.entries.end()) return found->second;

    std::optional<TextureImage> decoded;
    if (const auto* view = std::get_if<ImageViewKey>(&key)) {
        if (const auto bytes = view_bytes(data, *view)) decoded = decode_texture(*bytes);
    } else if (const auto bytes = resolve_uri(cache.base_folder, std::get<std::string>(key), cache.cancelled)) {
        decoded = decode_texture(*bytes);
    } else if (bytes.error().message == LOAD_CANCELLED) {
        cache.stopped = true;
        return nullptr;
    }
    std::shared_ptr<const TextureImage> shared;
    if (decoded) shared = std::make_shared<const TextureImage>(std::move(*decoded));
    cache.entries.emplace(std::move(key), shared);
    return shared;
}

std::optional<MeshTexture> base_color_texture(const gltf::Document& document, const gltf::Primitive& primitive,
                                              const gltf::Material& material, std::size_t position_count,
                                              const gltf::BufferData& data, TextureCache& cache) {
    if (!material.base_color_texture) return std::nullopt;
    const gltf::TextureRef& ref = *material.base_color_texture;
    const auto accessor = gltf::find_attribute(primitive, "TEXCOORD_" + std::to_string(ref.tex_coord));
    if (!accessor) return std::nullopt;
    auto uvs = gltf::read_texcoords(document, *accessor, data);
    // There must be exactly one finite UV per position; otherwise the primitive keeps only its
    // colour.
    if (!uvs || uvs->size() != position_count) return std::nullopt;
    for (const Vec2& uv : *uvs) {
        if (!std::isfinite(uv[0]) || !std::isfinite(uv[1])) return std::nullopt;
    }

    const gltf::Texture& texture = document.textures[ref.index];
    if (!texture.source) return std::nullopt;
    auto image = lookup_image(cache, data, document, document.images[*texture.source]);
    if (!image) return std::nullopt;

    // A texture without a sampler uses the default Sampler's filters and wraps.
    const gltf::Sampler sampler = texture.sampler ? document.samplers[*texture.sampler] : gltf::Sampler{};
    const auto& f = material.base_color_factor;
    return MeshTexture{std::move(*uvs),
                       std::move(image),
                       {f[0], f[1], f[2]},
                       nearest_from_sampler(sampler.mag_filter, sampler.min_filter),
                       wrap_code(sampler.wrap_s),
                       wrap_code(sampler.wrap_t)};
}

}  // namespace kalvix
