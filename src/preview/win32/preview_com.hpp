#pragma once
// What the preview library's COM objects share: the platform headers, the counters that decide
// when the library may be unloaded, and the guards at the edge of every method.
#include <windows.h>

#include <ocidl.h>
#include <oleidl.h>
#include <propsys.h>
#include <shobjidl.h>

#include <atomic>
#include <cstdint>
#include <new>

namespace kalvix {

// Factories and handlers alive, and LockServer(TRUE) calls not yet matched.
extern std::atomic<std::uint32_t> live_objects;
extern std::atomic<std::uint32_t> server_locks;
// Render workers not yet ended, those let go by their handler included: they run the library's code.
extern std::atomic<std::uint32_t> running_workers;

// The address a reference argument was given as. Hosts pass references as pointers, NULL
// included; the compiler must not assume that a reference cannot be NULL.
inline const void* given_address(const void* pointer) {
    __asm__("" : "+r"(pointer));
    return pointer;
}

// Runs body and returns its result; nothing escapes: running out of memory gives E_OUTOFMEMORY,
// any other failure E_FAIL.
template <class Body>
HRESULT guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

}  // namespace kalvix
