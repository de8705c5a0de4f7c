#pragma once
#include <span>

namespace kalvix::studio {

// The bytes of the studio's TrueType font, in the program's constant data.
std::span<const unsigned char> studio_font();

}  // namespace kalvix::studio
