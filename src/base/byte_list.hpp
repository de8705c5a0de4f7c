#pragma once
// Lists of bytes read from files. Sizing one leaves its bytes as they are instead of zeroing
// them, so that a file is read straight into its list without first writing every byte twice.
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace kalvix {

template <class T>
struct DefaultInitAllocator : std::allocator<T> {
    using std::allocator<T>::allocator;

    template <class U>
    struct rebind {
        using other = DefaultInitAllocator<U>;
    };

    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        if constexpr (sizeof...(Args) == 0) {
            ::new (static_cast<void*>(p)) U;
        } else {
            ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
        }
    }
};

using ByteList = std::vector<std::uint8_t, DefaultInitAllocator<std::uint8_t>>;

}  // namespace kalvix
