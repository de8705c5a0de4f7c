#pragma once
// glTF JSON text to a validated document (the part of the reader that both containers share).
#include <cstdint>
#include <span>

#include "base/cancel.hpp"
#include "base/error.hpp"
#include "formats/gltf/gltf_document.hpp"

namespace kalvix::gltf {

// Deeper JSON than this is refused before it is built, so nothing recurses on hostile nesting.
inline constexpr std::size_t MAX_JSON_DEPTH = 128;

// At most this many validation problems are listed in one message.
inline constexpr std::size_t MAX_REPORTED_PROBLEMS = 100;

// The parse asks cancelled once per this many JSON values read, and the conversion into the
// document once per this many list elements, so that a long one can be stopped.
inline constexpr std::size_t CANCEL_CHECK_VALUES = 4096;
// The parse's lexer asks it once per this many bytes too, as one string can be most of the text.
inline constexpr std::size_t CANCEL_CHECK_BYTES = std::size_t{256} << 10;

// A yes from cancelled ends the parse with "The preview was cancelled.".
Result<Document> parse_gltf_json(std::span<const std::uint8_t> text, CancelCheck cancelled = {});

// The failure of a glTF read that ran out of memory.
inline Error out_of_memory() { return Error{"There is not enough memory to read the glTF file."}; }

}  // namespace kalvix::gltf
