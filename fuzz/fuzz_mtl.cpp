// MTL text; the first byte sets the read size, so lines split across reads.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/obj/obj_reader.hpp"

using namespace kalvix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The read size runs from 1 to 97; for example, a first byte of 200 gives 1 + 200 % 97 = 7.
    const std::size_t chunk = 1 + data[0] % 97;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    auto whole = obj::parse_mtl(text);
    auto split = obj::parse_mtl(text, chunk);
    if (whole.has_value() != split.has_value()) __builtin_trap();
    // Both failures must carry the same error.
    if (!whole) return whole.error() == split.error() ? 0 : (__builtin_trap(), 0);
    if (whole->materials.size() != split->materials.size() || whole->names != split->names) __builtin_trap();
    for (const auto& [name, index] : whole->names) {
        // Every name must map to a material that exists.
        if (index >= whole->materials.size()) __builtin_trap();
    }
    return 0;
}
