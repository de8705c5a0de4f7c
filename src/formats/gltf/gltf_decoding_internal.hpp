#pragma once
// Elements stored in buffer bytes, walked as an iterator that decodes each one on the way, so that
// a list is built from them in one pass with no zero-filling first. Bytes are read with memcpy:
// buffer storage is not storage of the element types.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <type_traits>

namespace kalvix::gltf {

// Decode(p) gives the element whose bytes start at p.
// Stride 0 means the run-time `stride`; packed elements use their size as a constant, which
// lets the compiler turn the walk into a plain copy.
template <class Out, class Decode, std::size_t Stride = 0>
struct DecodingIterator {
    using iterator_category = std::random_access_iterator_tag;
    using value_type = Out;
    using difference_type = std::ptrdiff_t;
    using pointer = const Out*;
    using reference = Out;

    const std::uint8_t* at = nullptr;
    std::size_t run_time_stride = 0;
    Decode decode{};

    std::size_t stride() const { return Stride ? Stride : run_time_stride; }

    Out operator*() const { return decode(at); }
    Out operator[](difference_type n) const { return *(*this + n); }
    DecodingIterator& operator++() {
        at += stride();
        return *this;
    }
    DecodingIterator operator++(int) {
        DecodingIterator old = *this;
        at += stride();
        return old;
    }
    DecodingIterator& operator--() {
        at -= stride();
        return *this;
    }
    DecodingIterator operator--(int) {
        DecodingIterator old = *this;
        at -= stride();
        return old;
    }
    DecodingIterator& operator+=(difference_type n) {
        at += n * static_cast<difference_type>(stride());
        return *this;
    }
    DecodingIterator& operator-=(difference_type n) { return *this += -n; }
    friend DecodingIterator operator+(DecodingIterator it, difference_type n) { return it += n; }
    friend DecodingIterator operator+(difference_type n, DecodingIterator it) { return it += n; }
    friend DecodingIterator operator-(DecodingIterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const DecodingIterator& a, const DecodingIterator& b) {
        return (a.at - b.at) / static_cast<difference_type>(a.stride());
    }
    friend bool operator==(const DecodingIterator& a, const DecodingIterator& b) { return a.at == b.at; }
    friend auto operator<=>(const DecodingIterator& a, const DecodingIterator& b) { return a.at <=> b.at; }
};

// Decodes an element stored in the machine's own layout.
template <class T>
struct CopyDecode {
    static_assert(std::is_trivially_copyable_v<T>);
    static constexpr std::size_t SIZE = sizeof(T);
    T operator()(const std::uint8_t* p) const {
        T value;
        std::memcpy(&value, p, sizeof(T));
        return value;
    }
};

}  // namespace kalvix::gltf
