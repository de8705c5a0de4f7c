#pragma once
// The viewer's 8 x 8 bitmap font for basic Latin (space to tilde).
#include <array>
#include <cstdint>
#include <optional>

namespace kalvix::ui {

// Eight row bytes, top row first; bit 0 of a row is its leftmost pixel.
using Glyph = std::array<std::uint8_t, 8>;

// The glyph of a printable ASCII character; nothing for any other character.
std::optional<Glyph> glyph_for(char character);

}  // namespace kalvix::ui
