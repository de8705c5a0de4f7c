#pragma once
#include <string_view>

namespace kalvix {

// True when a name found inside a model file may be joined to the model's folder: not empty,
// no root, drive, UNC or verbatim prefix ("/" and "\" both separate), no ".." component and no
// ":" anywhere. Every file reachable this way lies inside the model's folder or below it.
bool is_relative_local_path(std::string_view text);

}  // namespace kalvix
