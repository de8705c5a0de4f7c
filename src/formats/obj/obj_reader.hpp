#pragma once
// Wavefront OBJ and MTL reader. It always works the same way: one index list per model that
// addresses the model's own vertex list (every distinct position/texture/normal combination of
// a model is one vertex), polygons triangulated as fans, point and line faces dropped. Only
// what the importer uses is kept: positions, triangles, the material of each model and the
// diffuse colour of each material. Texture coordinates and normals are checked and counted but
// not stored.
//
// The parser works on lines from a byte source, so a file is read in large chunks and never held
// whole; the same code parses text in memory.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/byte_source.hpp"
#include "model/model.hpp"

namespace kalvix::obj {

// Every failure of the reader and of the material-library callback. The values are fixed.
enum class ObjError : std::uint8_t {
    OpenFileFailed = 0,
    ReadError = 1,
    UnrecognizedCharacter = 2,
    PositionParseError = 3,
    NormalParseError = 4,
    TexcoordParseError = 5,
    FaceParseError = 6,
    MaterialParseError = 7,
    InvalidObjectName = 8,
    InvalidPolygon = 9,
    FaceVertexOutOfBounds = 10,
    FaceTexcoordOutOfBounds = 11,
    FaceNormalOutOfBounds = 12,
    FaceColorOutOfBounds = 13,
    MutuallyExclusiveOptions = 14,
    GenericFailure = 15,
};

// The text a failed load shows for the code.
std::string_view error_text(ObjError error);

struct ObjMaterial {
    std::optional<Vec3> diffuse;
};

// Heterogeneous lookup, so a name found in a line is looked up without a copy.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
using MaterialNames = std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>>;

// One material library: materials in library order and each name's index among them (a name
// defined twice refers to its last definition).
struct MtlLibrary {
    std::vector<ObjMaterial> materials;
    MaterialNames names;
};

// One run of faces.
struct ObjModel {
    std::vector<float> positions;         // x, y, z per vertex
    std::vector<std::uint32_t> indices;   // three per triangle
    std::optional<std::size_t> material;  // into the combined material list
};

struct ObjContents {
    std::vector<ObjModel> models;
    // The materials of every library that loaded, library after library; the last library
    // failure instead, when no library contributed a single material.
    std::expected<std::vector<ObjMaterial>, ObjError> materials;
};

// Called once for each "mtllib" statement, in file order, with the library name.
using MaterialLoader = std::function<std::expected<MtlLibrary, ObjError>(std::string_view name)>;

inline constexpr std::size_t DEFAULT_CHUNK = 256 * 1024;

std::expected<ObjContents, ObjError> parse_obj(ByteSource& source, const MaterialLoader& load_library);
// Reads at most byte_budget bytes and lowers it by what it read; a longer file fails with
// ObjError::ReadError.
std::expected<MtlLibrary, ObjError> parse_mtl(ByteSource& source, std::uint64_t& byte_budget);

// The same parsers over text in memory. chunk_size sets how many bytes each read hands the line
// splitter, as a file read would.
std::expected<ObjContents, ObjError> parse_obj(std::string_view text, const MaterialLoader& load_library,
                                               std::size_t chunk_size = DEFAULT_CHUNK);
std::expected<MtlLibrary, ObjError> parse_mtl(std::string_view text, std::size_t chunk_size = DEFAULT_CHUNK);

}  // namespace kalvix::obj
