#pragma once
// The direct road of a GLB load: the binary chunk is read after its JSON is parsed, and ranges a
// router chooses go straight to where they are wanted instead of into the blob. Those bytes are
// never stored, so only load_model's road (read_gltf_meshes) takes it; everything else imports
// whole buffers with import_gltf.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "base/cancel.hpp"
#include "formats/gltf/gltf_document.hpp"

namespace kalvix::gltf {

// Ranges of a GLB binary chunk that a caller takes straight from the file, so that their bytes
// are copied once, to where they are wanted, instead of into the blob first.
struct ChunkRoute {
    // [begin, end) offsets into the chunk, sorted, disjoint and not empty. The blob keeps its
    // full length, but its bytes in these ranges are left unset (ReadGltf::unset_ranges).
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    // Receives the bytes of the ranges in file order: the range's number, the offset into the
    // range, and the bytes, in pieces of at most ROUTE_PIECE bytes that start at a multiple of
    // ROUTE_PIECE into their range.
    std::function<void(std::size_t range, std::size_t offset, std::span<const std::uint8_t> bytes)> take;
};

// A multiple of every element size that is taken whole (1, 2, 3, 4, 6 and 12 bytes), so that a
// piece never splits an element of a range that holds whole elements.
inline constexpr std::size_t ROUTE_PIECE = 12 * 8192;

// How much of a routed binary chunk is read, or handed to its router, between two askings of
// the cancel check.
inline constexpr std::size_t CHUNK_CHECK_BYTES = std::size_t{1} << 20;

// Chooses the ranges, given the parsed document and the length of the binary chunk.
using ChunkRouter = std::function<ChunkRoute(const Document& document, std::size_t chunk_length)>;

// read_gltf_file, with the binary chunk of a GLB container read after its JSON is parsed and
// routed as the router chooses.
Result<ReadGltf> read_gltf_file(const std::filesystem::path& path, const ChunkRouter& router);

// read_gltf_bytes, with the binary chunk routed as read_gltf_file routes it, and a GLB's JSON
// parse (see parse_gltf_json) and the reading of its binary chunk asking cancelled as they go.
Result<ReadGltf> read_gltf_bytes(std::span<const std::uint8_t> bytes, const ChunkRouter& router, CancelCheck cancelled);

}  // namespace kalvix::gltf

namespace kalvix {

// import_gltf with the binary chunk of a GLB file routed as router chooses; the chunk's buffer
// lists the routed ranges as unset.
Result<GltfImport> import_gltf(const std::filesystem::path& path, const gltf::ChunkRouter& router);

// import_gltf for a GLB or glTF file held in memory, routed likewise: without a folder, only the
// binary chunk and data URIs can give a buffer its bytes. A GLB's JSON parse asks cancelled.
Result<GltfImport> import_gltf_bytes(std::span<const std::uint8_t> bytes, const gltf::ChunkRouter& router,
                                     CancelCheck cancelled);

}  // namespace kalvix
