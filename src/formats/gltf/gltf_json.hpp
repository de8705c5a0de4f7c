#pragma once
// glTF JSON text to a validated document (the part of the reader that both containers share).
#include <cstdint>
#include <span>

#include "base/error.hpp"
#include "formats/gltf/gltf_document.hpp"

namespace kalvix::gltf {

// Deeper JSON than this is refused before it is built, so nothing recurses on hostile nesting.
inline constexpr std::size_t MAX_JSON_DEPTH = 128;

// At most this many validation problems are listed in one message.
inline constexpr std::size_t MAX_REPORTED_PROBLEMS = 100;

Result<Document> parse_gltf_json(std::span<const std::uint8_t> text);

// The failure of a glTF read that ran out of memory.
inline Error out_of_memory() { return Error{"There is not enough memory to read the glTF file."}; }

}  // namespace kalvix::gltf
