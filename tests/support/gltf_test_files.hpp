#pragma once
// Small glTF and GLB files for tests, built in memory and written into a temporary folder.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/gltf/gltf_document.hpp"
#include "support/temp_folder.hpp"

namespace kalvix::gltf_test {

namespace fs = std::filesystem;

inline ByteList bytes_of(std::string_view text) { return ByteList(text.begin(), text.end()); }

inline void put_u32(ByteList& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// A GLB container; the JSON chunk is padded with spaces, the binary chunk with zeros.
inline ByteList glb(std::string_view json, const std::optional<ByteList>& bin = std::nullopt) {
    ByteList json_chunk = bytes_of(json);
    while (json_chunk.size() % 4) json_chunk.push_back(' ');
    ByteList bin_chunk = bin.value_or(ByteList{});
    while (bin_chunk.size() % 4) bin_chunk.push_back(0);
    ByteList out = bytes_of("glTF");
    put_u32(out, 2);
    put_u32(out, static_cast<std::uint32_t>(12 + 8 + json_chunk.size() + (bin ? 8 + bin_chunk.size() : 0)));
    put_u32(out, static_cast<std::uint32_t>(json_chunk.size()));
    out.insert(out.end(), {'J', 'S', 'O', 'N'});
    out.insert(out.end(), json_chunk.begin(), json_chunk.end());
    if (bin) {
        put_u32(out, static_cast<std::uint32_t>(bin_chunk.size()));
        out.insert(out.end(), {'B', 'I', 'N', 0});
        out.insert(out.end(), bin_chunk.begin(), bin_chunk.end());
    }
    return out;
}

using TempFolder = testing::TempFolder;

}  // namespace kalvix::gltf_test
