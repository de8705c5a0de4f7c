#pragma once
// The text codecs behind glTF URIs: percent-decoding and strict Base64.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_list.hpp"
#include "base/error.hpp"

namespace kalvix {

// "%" and two hexadecimal digits (either case) become one byte; every other byte, a "%" not so
// followed included, is copied.
ByteList percent_decode(std::string_view text);

// Standard alphabet, "=" padding required up to a multiple of four, no white space, and the
// unused low bits of the last symbol must be zero.
Result<ByteList> base64_decode(std::span<const std::uint8_t> text);

}  // namespace kalvix
