#pragma once
#include <string_view>

namespace kalvix {

// True when a name found inside a model file may be joined to the model's folder: not empty,
// no root, drive, UNC or verbatim prefix ("/" and "\" both separate), no ".." component and no
// ":" anywhere. Every file reachable this way lies inside the model's folder or below it. Names
// that Windows would read otherwise are refused on every platform: a NUL, a component ending in a
// dot or a space (other than "."), and device names such as "con" or "nul.bin".
bool is_relative_local_path(std::string_view text);

}  // namespace kalvix
