#pragma once
// The STL reader: a binary or ASCII STL file into one indexed mesh whose equal corners are shared.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "model/model.hpp"

namespace kalvix {

// Everything the reader gets goes through one buffer of this size.
inline constexpr std::size_t STL_BUFFER_SIZE = 8192;

// Where the reader's bytes come from: the file in production, memory in tests and fuzzing.
class StlSource {
public:
    virtual ~StlSource() = default;
    // Reads up to size bytes; 0 means the end.
    virtual Result<std::size_t> read(std::uint8_t* buffer, std::size_t size) = 0;
    // Returns to the first byte.
    virtual Result<void> rewind() = 0;
};

// Bytes in memory, handed out at most chunk bytes per read so that short reads can be tried.
class MemoryStlSource final : public StlSource {
public:
    explicit MemoryStlSource(std::span<const std::uint8_t> bytes, std::size_t chunk = STL_BUFFER_SIZE)
        : bytes_(bytes), chunk_(chunk == 0 ? 1 : chunk) {}
    Result<std::size_t> read(std::uint8_t* buffer, std::size_t size) override;
    Result<void> rewind() override;

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t chunk_;
    std::size_t offset_ = 0;
};

// A facet keeps its three corner indices only: nothing downstream reads the normal, and keeping
// the corners as u32 lets the facet list become the triangle list without a copy.
using StlFacet = Triangle;

struct StlMesh {
    // Every distinct corner, compared by bit pattern, in the order of first appearance.
    std::vector<Vec3> vertices;
    // One per facet, in file order.
    std::vector<StlFacet> facets;
};

// Decides binary or ASCII from the first line, returns to the start and reads the whole model.
Result<StlMesh> read_stl(StlSource& source);

// One triangle per facet, in order.
std::vector<Triangle> stl_triangles(std::vector<StlFacet>&& facets);

// One decimal, inf, infinity or nan word as the f32 nearest to it; false when the word is no number.
bool parse_stl_number(std::string_view word, float& value);

}  // namespace kalvix
