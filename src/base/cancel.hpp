#pragma once
// The question that long work asks at the points where it may give up: usually whether a cancel
// flag that another thread sets has been set, or any other test (tests count the askings).
#include <atomic>
#include <cstddef>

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

// The failure of a load whose cancel check said yes.
inline constexpr const char* LOAD_CANCELLED = "The preview was cancelled.";

// Counts the items that a long stretch of work goes through and asks the cancel check at every
// `every`-th; once it has said yes, the work stays stopped.
class CancelCountdown {
public:
    CancelCountdown(CancelCheck cancelled, std::size_t every) : cancelled_(cancelled), every_(every), left_(every) {}

    // Counts one; true once the check has said yes. Only the count is inline, so that a loop
    // that calls it for every item stays as fast as without it.
    bool stopped() {
        if (--left_ != 0) [[likely]] return false;
        return ask();
    }

    // Counts n at once (n at most `every`), for work that goes in pieces.
    bool stopped(std::size_t n) {
        if (n < left_) [[likely]] {
            left_ -= n;
            return false;
        }
        return ask();
    }

    bool said_yes() const { return stopped_; }

private:
    [[gnu::noinline, gnu::cold]] bool ask() {
        if (!stopped_) stopped_ = cancelled_();
        // Once stopped, every count comes here again.
        left_ = stopped_ ? 1 : every_;
        return stopped_;
    }

    CancelCheck cancelled_;
    std::size_t every_;
    std::size_t left_;
    bool stopped_ = false;
};

}  // namespace kalvix
