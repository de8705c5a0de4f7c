#pragma once
// Accessor readers. Each takes the document, an accessor index and where buffer bytes come from,
// and yields the accessor's elements with sparse values applied, or nothing when the data is not
// there: no buffer view and no sparse values, a byte range past the end of its view or of the
// buffer's bytes or meeting bytes never stored, a type or component type the element kind cannot hold, or a zero-filled
// (sparse, viewless) accessor larger than ZERO_FILL_FACTOR and ZERO_FILL_SLACK allow.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "formats/gltf/gltf_document.hpp"
#include "model/model.hpp"

namespace kalvix::gltf {

// Every byte of `buffers` (which must outlive the result); BufferData(import) for an import.
inline BufferData buffer_source(const std::vector<ByteList>& buffers) { return BufferData(buffers); }

// An accessor without a buffer view declares its count freely; the zeros it stands for are only
// made when count × element size (as stored) is at most ZERO_FILL_FACTOR times the bytes of the
// buffers that hold its sparse indices and values, plus ZERO_FILL_SLACK. In a GLB that is the
// binary chunk, so a tiny file cannot ask for more than a few kilobytes this way.
inline constexpr std::size_t ZERO_FILL_FACTOR = 4;
inline constexpr std::size_t ZERO_FILL_SLACK = 65536;

using Vec4 = std::array<float, 4>;
using Joints = std::array<std::uint16_t, 4>;
using Matrix = std::array<float, 16>;  // column-major

// Reads the elements of accessor number `accessor`, or nothing (see above).
template <class T>
using AccessorReader = std::optional<std::vector<T>>(const Document& document, std::size_t accessor,
                                                      const BufferData& data);

// VEC3 of f32.
AccessorReader<Vec3> read_positions;
// SCALAR of u8, u16 or u32, widened to u32.
AccessorReader<std::uint32_t> read_indices;
// VEC2 of f32, or of 8- or 16-bit integers taken as normalised.
AccessorReader<Vec2> read_texcoords;
// VEC4 of u8 or u16, widened to u16.
AccessorReader<Joints> read_joints;
// VEC4 of f32, or of 8- or 16-bit integers taken as normalised.
AccessorReader<Vec4> read_weights;
// MAT4 of f32.
AccessorReader<Matrix> read_matrices;
// Animation key times: SCALAR of f32.
AccessorReader<float> read_key_times;
// Translation or scale key values: VEC3 of f32.
AccessorReader<Vec3> read_key_vec3;
// Rotation key values: VEC4 of f32, or of 8- or 16-bit integers taken as normalised.
AccessorReader<Vec4> read_key_rotations;

// glTF's normalised-integer conversions to f32.
float normalized_u8(std::uint8_t c) noexcept;
float normalized_u16(std::uint16_t c) noexcept;
float normalized_i8(std::int8_t c) noexcept;
float normalized_i16(std::int16_t c) noexcept;

}  // namespace kalvix::gltf
