#pragma once
// The text codecs behind glTF URIs: percent-decoding and strict Base64.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_list.hpp"
#include "base/cancel.hpp"
#include "base/error.hpp"

namespace kalvix {

// "%" and two hexadecimal digits (either case) become one byte; every other byte, a "%" not so
// followed included, is copied.
ByteList percent_decode(std::string_view text);

// The decoders below ask cancelled once per this many bytes of text (none for a shorter text) and
// fail with LOAD_CANCELLED on a yes: a data URI can be most of a file.
inline constexpr std::size_t URI_CODEC_PIECE = std::size_t{1} << 20;

// percent_decode, asking cancelled as it goes.
Result<ByteList> percent_decode(std::string_view text, CancelCheck cancelled);

// Standard alphabet, "=" padding required up to a multiple of four, no white space, and the
// unused low bits of the last symbol must be zero.
Result<ByteList> base64_decode(std::span<const std::uint8_t> text);

// base64_decode, asking cancelled as it goes.
Result<ByteList> base64_decode(std::span<const std::uint8_t> text, CancelCheck cancelled);

}  // namespace kalvix
