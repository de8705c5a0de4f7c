#pragma once
#include <span>

#include "studio/studio_entry.hpp"

namespace kalvix::studio {

// The program's whole life on the real system: standard streams and the failure box (run_studio
// tells a failed or fatally ended runner in both), and the fixed standard-error line alone when
// even that report runs out of memory. Returns the exit code.
int studio_main(std::span<const NativeArgument> arguments, const Runner& runner);

}  // namespace kalvix::studio
