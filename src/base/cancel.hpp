#pragma once
// The question that long work asks at the points where it may give up: usually whether a cancel
// flag that another thread sets has been set, or any other test (tests count the askings).
#include <atomic>

namespace kalvix {

struct CancelCheck {
    bool (*ask)(const void* context) = nullptr;  // none: never cancelled
    const void* context = nullptr;

    bool operator()() const { return ask != nullptr && ask(context); }
};

// Reads flag with an atomic load at each asking; nothing else is published through it.
inline CancelCheck cancel_flag(const std::atomic<bool>& flag) {
    return {[](const void* f) { return static_cast<const std::atomic<bool>*>(f)->load(std::memory_order_relaxed); },
            &flag};
}

}  // namespace kalvix
