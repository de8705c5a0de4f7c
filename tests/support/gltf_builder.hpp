/*
 * Builds glTF test documents and PNG images in memory. GltfBuilder grows a JSON document and one
 * binary buffer together: each accessor call first appends its bytes as a 4-byte-aligned buffer
 * view, then records an accessor naming that view, and returns the new index for use in meshes and
 * nodes. json_text adds the buffer entry and glb wraps the text and bytes in a GLB container. The
 * PNG helpers write a stored-block zlib stream with its checksum and CRC-checked chunks, so
 * decoders can read the images without any compression.
 */
#pragma once
// Builds small glTF documents and PNG images in memory for tests.
#include <array>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "support/gltf_test_files.hpp"

namespace kalvix::testing {

// Bitwise reflected CRC-32 with the usual all-ones start and final inversion, as PNG chunks need;
// the mask term is all ones when the low bit is set and zero otherwise.
inline std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

// Appends v most significant byte first, the byte order PNG and zlib use.
inline void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// zlib stream of stored (uncompressed) blocks.
inline std::vector<std::uint8_t> zlib_stored(std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> out{0x78, 0x01};
    std::size_t pos = 0;
    // A do-while, so empty data still gets one final block of length 0; longer data is cut into
    // blocks of at most 65535 bytes, the largest length a stored block can hold.
    do {
        const std::size_t n = std::min<std::size_t>(65535, data.size() - pos);
        const bool last = pos + n == data.size();
        // The block header byte is 1 only on the last block; the length follows little-endian and
        // then its ones' complement, both truncated to 16 bits.
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<std::uint8_t>(n));
        out.push_back(static_cast<std::uint8_t>(n >> 8));
        out.push_back(static_cast<std::uint8_t>(~n));
        out.push_back(static_cast<std::uint8_t>(~n >> 8));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(pos),
                   data.begin() + static_cast<std::ptrdiff_t>(pos + n));
        pos += n;
    } while (pos < data.size());
    // Adler-32 of the uncompressed data, the trailer every zlib stream ends with.
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    put_be32(out, (b << 16) | a);
    return out;
}

inline void png_chunk(std::vector<std::uint8_t>& out, const char type[4], std::span<const std::uint8_t> data) {
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    // The CRC covers the type and the data but not the length, so it starts after the length is
    // written.
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put_be32(out, crc32(std::span(out).subspan(start)));
}

// A PNG of the given colour type (0 grey, 2 RGB, 4 grey + alpha, 6 RGBA) and bit depth (8 or 16)
// from unfiltered rows of samples, big-endian for 16 bits.
inline std::vector<std::uint8_t> png_bytes(std::uint32_t width, std::uint32_t height, std::uint8_t color_type,
                                           std::uint8_t bit_depth, std::span<const std::uint8_t> samples) {
    static constexpr int CHANNELS[7] = {1, 0, 3, 0, 2, 0, 4};
    // Bytes per row are width times channels times bytes per sample; for example, 2 pixels of
    // 8-bit RGBA gives 8. Colour types without a CHANNELS entry give 0.
    const std::size_t row = std::size_t{width} * CHANNELS[color_type] * (bit_depth / 8);
    // Each row is preceded by one filter byte left at 0, so a 2-pixel RGBA row takes 9 bytes.
    std::vector<std::uint8_t> raw((row + 1) * height, 0);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::memcpy(raw.data() + y * (row + 1) + 1, samples.data() + y * row, row);
    }
    std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<std::uint8_t> ihdr;
    put_be32(ihdr, width);
    put_be32(ihdr, height);
    // Compression, filter and interlace method are all 0.
    ihdr.insert(ihdr.end(), {bit_depth, color_type, 0, 0, 0});
    png_chunk(out, "IHDR", ihdr);
    png_chunk(out, "IDAT", zlib_stored(raw));
    png_chunk(out, "IEND", {});
    return out;
}

inline std::vector<std::uint8_t> rgba_png(std::uint32_t width, std::uint32_t height,
                                          std::span<const std::uint8_t> rgba) {
    return png_bytes(width, height, 6, 8, rgba);
}

// A glTF document with one binary buffer, grown accessor by accessor.
struct GltfBuilder {
    nlohmann::json doc = {{"asset", {{"version", "2.0"}}}};
    std::vector<std::uint8_t> bin;

    // A buffer view over the given bytes, 4-byte aligned in the buffer.
    int view(std::span<const std::uint8_t> bytes) {
        while (bin.size() % 4 != 0) bin.push_back(0);
        // byteOffset is read after padding, so it is always a multiple of 4.
        nlohmann::json v = {{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", bytes.size()}};
        bin.insert(bin.end(), bytes.begin(), bytes.end());
        return push("bufferViews", v);
    }

    template <class T>
    int view_of(const std::vector<T>& values) {
        // The values are copied in host byte order.
        return view(std::span(reinterpret_cast<const std::uint8_t*>(values.data()), values.size() * sizeof(T)));
    }

    int positions(const std::vector<std::array<float, 3>>& points) {
        // Bounds start from the first point so the min and max are real coordinates; an empty list
        // leaves them at zero.
        std::array<float, 3> lo{}, hi{};
        if (!points.empty()) lo = hi = points[0];
        for (const auto& p : points) {
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], p[a]);
                hi[a] = std::max(hi[a], p[a]);
            }
        }
        return push("accessors", {{"bufferView", view_of(points)},
                                  {"componentType", 5126},
                                  {"count", points.size()},
                                  {"type", "VEC3"},
                                  {"min", lo},
                                  {"max", hi}});
    }

    int uvs(const std::vector<std::array<float, 2>>& coords) {
        return push("accessors",
                    {{"bufferView", view_of(coords)}, {"componentType", 5126}, {"count", coords.size()}, {"type", "VEC2"}});
    }

    int indices(const std::vector<std::uint32_t>& values) {
        return push("accessors",
                    {{"bufferView", view_of(values)}, {"componentType", 5125}, {"count", values.size()}, {"type", "SCALAR"}});
    }

    int indices16(const std::vector<std::uint16_t>& values) {
        return push("accessors",
                    {{"bufferView", view_of(values)}, {"componentType", 5123}, {"count", values.size()}, {"type", "SCALAR"}});
    }

    // A mesh of the given primitives.
    int mesh(nlohmann::json primitives) { return push("meshes", {{"primitives", std::move(primitives)}}); }

    int node(nlohmann::json n) { return push("nodes", std::move(n)); }

    // Creates the list on first use and returns the new item's index.
    int push(const char* list, nlohmann::json item) {
        auto& array = doc[list];
        if (array.is_null()) array = nlohmann::json::array();
        array.push_back(std::move(item));
        return static_cast<int>(array.size()) - 1;
    }

    std::string json_text() const {
        // Works on a copy, so doc stays free of the buffer entry and json_text can be called again
        // after more accessors are added.
        nlohmann::json d = doc;
        if (!bin.empty()) d["buffers"] = {{{"byteLength", bin.size()}}};
        return d.dump();
    }

    ByteList glb() const {
        // With no binary bytes, no BIN chunk is written at all.
        return gltf_test::glb(json_text(), bin.empty() ? std::nullopt : std::optional<ByteList>(ByteList(bin.begin(), bin.end())));
    }
};

}  // namespace kalvix::testing
