/*
 * Replaces the global operator new and delete so that every allocation goes through counted_alloc
 * and every release through counted_free. These keep a running total of live bytes and its
 * high-water mark. Both add and subtract the usable size that malloc reports for the block, not
 * the requested size, so the two sides always balance even though the delete forms ignore their
 * size argument.
 */
#pragma once
// Heap accounting for the load benchmarks: every operator new and delete of the process is
// counted, so a benchmark can read the peak bytes held during one load. Include in exactly one
// file of a benchmark program.
#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace bench_heap {

inline std::atomic<std::size_t> live_bytes{0};
inline std::atomic<std::size_t> peak_bytes{0};

inline void* counted_alloc(std::size_t size, std::size_t alignment) {
    // aligned_alloc needs a size that is a multiple of the alignment, so the size is rounded up:
    // 100 bytes at alignment 64 become 128. Plain new passes alignment 0 and goes to malloc, which
    // gets at least 1 byte so that null still means failure.
    void* p = alignment > alignof(std::max_align_t)
                  ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                  : std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    const std::size_t now = live_bytes += malloc_usable_size(p);
    std::size_t peak = peak_bytes.load();
    // On failure, compare_exchange_weak reloads peak, so the loop stops once this value is stored
    // or another thread has stored a larger one.
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
    }
    return p;
}

inline void counted_free(void* p) noexcept {
    if (!p) return;
    live_bytes -= malloc_usable_size(p);
    std::free(p);
}

}  // namespace bench_heap

void* operator new(std::size_t size) { return bench_heap::counted_alloc(size, 0); }
void* operator new[](std::size_t size) { return bench_heap::counted_alloc(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) { return bench_heap::counted_alloc(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return bench_heap::counted_alloc(size, static_cast<std::size_t>(a)); }
void operator delete(void* p) noexcept { bench_heap::counted_free(p); }
void operator delete[](void* p) noexcept { bench_heap::counted_free(p); }
// The sized and aligned forms ignore their extra arguments, because counted_free reads the size
// from the block itself.
void operator delete(void* p, std::size_t) noexcept { bench_heap::counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { bench_heap::counted_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { bench_heap::counted_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { bench_heap::counted_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { bench_heap::counted_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { bench_heap::counted_free(p); }
