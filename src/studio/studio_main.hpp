#pragma once
#include <span>

#include "studio/studio_entry.hpp"

namespace kalvix::studio {

// The program's whole life on the real system: standard streams, the start-up failure box, and
// "kalvix Studio 0.1.3. Out of memory." on standard error when memory runs out. Returns the exit
// code.
int studio_main(std::span<const NativeArgument> arguments, const Runner& runner);

}  // namespace kalvix::studio
