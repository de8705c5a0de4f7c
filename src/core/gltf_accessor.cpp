/*
 * Supplies helpers for reading glTF accessors: a BufferData callback over buffers already loaded,
 * and the glTF rules that turn normalized integer components into floats. Unsigned values are
 * divided by their maximum and land in [0, 1]. Signed values are divided by their positive maximum
 * and clamped at -1, so they land in [-1, 1].
 */
#include "core/gltf_accessor.hpp"

namespace kalvix::gltf {

BufferData buffer_source(const std::vector<ByteList>& buffers) {
    // The callback holds a reference to buffers, so that vector must outlive every use of the
    // returned BufferData.
    return [&buffers](std::size_t buffer) { return buffer_data(buffers, buffer); };
}

std::optional<std::vector<Vec3>> read_positions(const Document&, std::size_t, const BufferData&) { return std::nullopt; }
std::optional<std::vector<std::uint32_t>> read_indices(const Document&, std::size_t, const BufferData&) { return std::nullopt; }
std::optional<std::vector<Vec2>> read_texcoords(const Document&, std::size_t, const BufferData&) { return std::nullopt; }
std::optional<std::vector<Joints>> read_joints(const Document&, std::size_t, const BufferData&) { return std::nullopt; }
std::optional<std::vector<Vec4>> read_weights(const Document&, std::size_t, const BufferData&) { return std::nullopt; }
std::optional<std::vector<Matrix>> read_matrices(const Document&, std::size_t, const BufferData&) { return std::nullopt; }
std::optional<std::vector<float>> read_key_times(const Document&, std::size_t, const BufferData&) { return std::nullopt; }
std::optional<std::vector<Vec3>> read_key_vec3(const Document&, std::size_t, const BufferData&) { return std::nullopt; }
std::optional<std::vector<Vec4>> read_key_rotations(const Document&, std::size_t, const BufferData&) { return std::nullopt; }

float normalized_u8(std::uint8_t c) noexcept { return static_cast<float>(c) / 255.0f; }
float normalized_u16(std::uint16_t c) noexcept { return static_cast<float>(c) / 65535.0f; }
float normalized_i8(std::int8_t c) noexcept {
    const float v = static_cast<float>(c) / 127.0f;
    // -128 / 127 falls a little below -1 and is clamped, so -127 and -128 both give -1.
    return v < -1.0f ? -1.0f : v;
}
float normalized_i16(std::int16_t c) noexcept {
    const float v = static_cast<float>(c) / 32767.0f;
    return v < -1.0f ? -1.0f : v;
}

}  // namespace kalvix::gltf
