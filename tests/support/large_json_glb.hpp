#pragma once
// Valid GLBs whose JSON chunk is large while the binary chunk is tiny: mostly one long list, as a
// CAD export of a flat assembly writes it (a root node whose children are all the parts, each
// part a named, placed node showing the same triangle), or mostly one long string, a buffer
// embedded as a data URI.
#include <cstdio>
#include <cstring>
#include <string>

#include "support/gltf_test_files.hpp"

namespace kalvix::testing {

// About json_bytes of JSON (at least one part).
inline ByteList large_json_glb(std::size_t json_bytes) {
    // A part node is about 64 bytes, and its entry in the root's children about 8 more.
    const std::size_t parts = std::max<std::size_t>(1, json_bytes / 72);
    std::string json =
        R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],)"
        R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],)"
        R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"}],)"
        R"("bufferViews":[{"buffer":0,"byteLength":36}],"buffers":[{"byteLength":36}],)"
        R"("nodes":[{"name":"assembly","children":[)";
    json.reserve(parts * 72 + 512);
    char text[128];
    for (std::size_t i = 1; i <= parts; ++i) {
        const int n = std::snprintf(text, sizeof text, i == 1 ? "%zu" : ",%zu", i);
        json.append(text, static_cast<std::size_t>(n));
    }
    json += "]}";
    for (std::size_t i = 1; i <= parts; ++i) {
        const int n = std::snprintf(text, sizeof text,
                                    R"(,{"name":"part-%07zu","mesh":0,"translation":[%zu.25,%zu.5,-%zu.75]})", i,
                                    i % 1000, i / 1000 % 1000, i % 37);
        json.append(text, static_cast<std::size_t>(n));
    }
    json += "]}";
    const float triangle[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    ByteList bin(sizeof triangle);
    std::memcpy(bin.data(), triangle, sizeof triangle);
    return gltf_test::glb(json, bin);
}

// A triangle whose buffer is a Base64 data URI of about uri_bytes: the triangle's positions, then
// zeros. Every byte of the URI goes through the JSON lexer, the percent and the Base64 decoding.
inline ByteList long_data_uri_glb(std::size_t uri_bytes) {
    const float triangle[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    std::uint8_t raw[sizeof triangle];
    std::memcpy(raw, triangle, sizeof triangle);
    static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string payload;
    for (std::size_t i = 0; i < sizeof raw; i += 3) {  // 36 bytes: whole groups, no padding
        const std::uint32_t group = std::uint32_t{raw[i]} << 16 | std::uint32_t{raw[i + 1]} << 8 | raw[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6) payload += ALPHABET[(group >> shift) & 63];
    }
    const std::size_t zero_groups = uri_bytes > payload.size() ? (uri_bytes - payload.size()) / 4 : 0;
    const std::size_t byte_length = sizeof raw + 3 * zero_groups;
    std::string json =
        R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
        R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],)"
        R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"}],)"
        R"("bufferViews":[{"buffer":0,"byteLength":36}],"buffers":[{"byteLength":)" +
        std::to_string(byte_length) + R"(,"uri":"data:application/octet-stream;base64,)";
    json.reserve(json.size() + payload.size() + 4 * zero_groups + 8);
    json += payload;
    json.append(4 * zero_groups, 'A');
    json += R"("}]})";
    return gltf_test::glb(json);
}

}  // namespace kalvix::testing
