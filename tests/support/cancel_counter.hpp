#pragma once
// A cancel check that counts how often it is asked and says yes at one chosen asking.
#include "base/cancel.hpp"

namespace kalvix::testing {

struct CancelCounter {
    int yes_at = 0;  // the asking (from 1) that answers yes; 0 never does
    mutable int asked = 0;

    CancelCheck check() const {
        return {[](const void* self) {
                    const auto& counter = *static_cast<const CancelCounter*>(self);
                    return ++counter.asked == counter.yes_at;
                },
                this};
    }
};

}  // namespace kalvix::testing
