// Feeds arbitrary text to the glTF reader as JSON (once wrapped in a GLB container, once as is,
// and both must agree), then loads the buffers from data URIs and reads every accessor.
#include <cstring>

#include "gltf_fuzz_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kalvix;
    if (size >= 4 && std::memcmp(data, "glTF", 4) == 0) return 0;  // that is the other target's input
    const std::span<const std::uint8_t> text(data, size);
    auto read = gltf::read_gltf_bytes(text);

    std::vector<std::uint8_t> container{'g', 'l', 'T', 'F', 2, 0, 0, 0};
    const std::size_t padded = (size + 3) / 4 * 4;
    const auto put = [&](std::uint32_t v) {
        for (int shift = 0; shift < 32; shift += 8) container.push_back(static_cast<std::uint8_t>(v >> shift));
    };
    put(static_cast<std::uint32_t>(20 + padded));
    put(static_cast<std::uint32_t>(padded));
    container.insert(container.end(), {'J', 'S', 'O', 'N'});
    container.insert(container.end(), data, data + size);
    container.resize(20 + padded, ' ');
    auto wrapped = gltf::read_gltf_bytes(container);

    // Space padding changes nothing; trailing NUL bytes count as padding only inside a container.
    fuzzing::check(read.has_value() == wrapped.has_value() || (size > 0 && data[size - 1] == 0));
    if (!read) {
        fuzzing::check(!read.error().message.empty());
        return 0;
    }
    fuzzing::exercise(std::move(*read));
    return 0;
}
