#pragma once
// The fuzz targets' assertion: a broken promise stops the run where the fuzzer can see it.
namespace kalvix::testing {

inline void check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace kalvix::testing
