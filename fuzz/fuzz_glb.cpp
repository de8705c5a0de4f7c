// Feeds arbitrary bytes to the glTF reader as an in-memory file (as the preview handler does),
// then loads the buffers and reads every accessor.
#include "gltf_fuzz_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kalvix;
    auto read = gltf::read_gltf_bytes(std::span<const std::uint8_t>(data, size));
    if (!read) {
        fuzzing::check(!read.error().message.empty());
        return 0;
    }
    fuzzing::exercise(std::move(*read));
    return 0;
}
