#pragma once
// The glTF 2.0 document as the reader hands it out: validated, so every index between objects is
// in range and every enumeration holds one of its defined values. Members with a default in
// glTF carry that default; members without one are optional.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/byte_list.hpp"
#include "base/cancel.hpp"
#include "base/error.hpp"

namespace kalvix::gltf {

enum class ComponentType : std::uint32_t {
    I8 = 5120,
    U8 = 5121,
    I16 = 5122,
    U16 = 5123,
    U32 = 5125,
    F32 = 5126,
};

enum class AccessorType : std::uint8_t { Scalar, Vec2, Vec3, Vec4, Mat2, Mat3, Mat4 };

// Bytes of one component, and components of one element.
std::size_t component_size(ComponentType type) noexcept;
std::size_t component_count(AccessorType type) noexcept;

enum class PrimitiveMode : std::uint8_t {
    Points = 0,
    Lines = 1,
    LineLoop = 2,
    LineStrip = 3,
    Triangles = 4,
    TriangleStrip = 5,
    TriangleFan = 6,
};

inline constexpr std::uint32_t FILTER_NEAREST = 9728;
inline constexpr std::uint32_t FILTER_LINEAR = 9729;
inline constexpr std::uint32_t FILTER_NEAREST_MIPMAP_NEAREST = 9984;
inline constexpr std::uint32_t FILTER_LINEAR_MIPMAP_NEAREST = 9985;
inline constexpr std::uint32_t FILTER_NEAREST_MIPMAP_LINEAR = 9986;
inline constexpr std::uint32_t FILTER_LINEAR_MIPMAP_LINEAR = 9987;
inline constexpr std::uint32_t WRAP_CLAMP_TO_EDGE = 33071;
inline constexpr std::uint32_t WRAP_MIRRORED_REPEAT = 33648;
inline constexpr std::uint32_t WRAP_REPEAT = 10497;

enum class AnimationPath : std::uint8_t { Translation = 1, Rotation = 2, Scale = 3, Weights = 4 };
enum class Interpolation : std::uint8_t { Linear = 1, Step = 2, CubicSpline = 3 };

struct Buffer {
    std::optional<std::string> uri;  // absent: the GLB binary chunk
    std::size_t byte_length = 0;
};

struct BufferView {
    std::size_t buffer = 0;
    std::size_t byte_offset = 0;
    std::size_t byte_length = 0;
    std::optional<std::size_t> byte_stride;  // 4 to 252, a multiple of 4
};

struct SparseIndices {
    std::size_t buffer_view = 0;
    std::size_t byte_offset = 0;
    ComponentType component_type = ComponentType::U32;  // U8, U16 or U32
};

struct SparseValues {
    std::size_t buffer_view = 0;
    std::size_t byte_offset = 0;
};

struct Sparse {
    std::size_t count = 0;
    SparseIndices indices;
    SparseValues values;
};

struct Accessor {
    std::optional<std::size_t> buffer_view;  // absent: zeros, unless sparse values replace them
    std::size_t byte_offset = 0;
    ComponentType component_type = ComponentType::F32;
    bool normalized = false;
    std::size_t count = 0;
    AccessorType type = AccessorType::Scalar;
    std::optional<Sparse> sparse;
};

struct Image {
    // Exactly one of the two is present.
    std::optional<std::string> uri;
    std::optional<std::size_t> buffer_view;
    std::optional<std::string> mime_type;
};

struct Sampler {
    std::optional<std::uint32_t> mag_filter;  // FILTER_NEAREST or FILTER_LINEAR
    std::optional<std::uint32_t> min_filter;  // any FILTER_ value
    std::uint32_t wrap_s = WRAP_REPEAT;
    std::uint32_t wrap_t = WRAP_REPEAT;
};

struct Texture {
    std::optional<std::size_t> sampler;
    std::optional<std::size_t> source;  // an image
};

struct TextureRef {
    std::size_t index = 0;  // a texture
    std::size_t tex_coord = 0;
};

struct Material {
    std::array<float, 4> base_color_factor{1.0f, 1.0f, 1.0f, 1.0f};
    std::optional<TextureRef> base_color_texture;
};

struct Primitive {
    // Attribute name and accessor, sorted by name.
    std::vector<std::pair<std::string, std::size_t>> attributes;
    std::optional<std::size_t> indices;
    std::optional<std::size_t> material;
    PrimitiveMode mode = PrimitiveMode::Triangles;
};

// The accessor of a primitive's attribute (POSITION, TEXCOORD_0, JOINTS_0 ...), if it has one.
std::optional<std::size_t> find_attribute(const Primitive& primitive, std::string_view name);

struct Mesh {
    std::vector<Primitive> primitives;
};

struct Node {
    std::vector<std::size_t> children;
    std::optional<std::size_t> mesh;
    std::optional<std::size_t> skin;
    // Column-major; when present it is the local transform and the three below are ignored.
    std::optional<std::array<float, 16>> matrix;
    std::array<float, 3> translation{0.0f, 0.0f, 0.0f};
    std::array<float, 4> rotation{0.0f, 0.0f, 0.0f, 1.0f};  // x, y, z, w; not normalised
    std::array<float, 3> scale{1.0f, 1.0f, 1.0f};
};

struct Scene {
    std::vector<std::size_t> nodes;
};

struct Skin {
    std::optional<std::size_t> inverse_bind_matrices;  // an accessor
    std::optional<std::size_t> skeleton;               // a node
    std::vector<std::size_t> joints;                   // nodes
};

struct AnimationSampler {
    std::size_t input = 0;   // accessor of key times
    std::size_t output = 0;  // accessor of key values
    Interpolation interpolation = Interpolation::Linear;
};

struct AnimationChannel {
    std::size_t sampler = 0;          // index into the animation's own samplers
    std::optional<std::size_t> node;  // a channel without a target node drives nothing
    AnimationPath path = AnimationPath::Translation;
};

struct Animation {
    std::optional<std::string> name;
    std::vector<AnimationChannel> channels;
    std::vector<AnimationSampler> samplers;
};

struct Document {
    std::optional<std::size_t> scene;  // the default scene
    std::vector<Scene> scenes;
    std::vector<Node> nodes;
    std::vector<Mesh> meshes;
    std::vector<Material> materials;
    std::vector<Texture> textures;
    std::vector<Image> images;
    std::vector<Sampler> samplers;
    std::vector<Accessor> accessors;
    std::vector<BufferView> buffer_views;
    std::vector<Buffer> buffers;
    std::vector<Skin> skins;
    std::vector<Animation> animations;
    std::size_t camera_count = 0;
};

// What the reader gives for one file: the validated document and, for a GLB container with a
// binary chunk, that chunk's bytes (whole, padding included).
struct ReadGltf {
    Document document;
    std::optional<ByteList> blob;
    // Ranges of the blob whose bytes were routed elsewhere and never stored (see
    // gltf_routed_internal.hpp); empty unless a router chose some.
    std::vector<std::pair<std::size_t, std::size_t>> unset_ranges{};
};

// Reads a GLB container or glTF JSON, chosen by the first bytes only ("glTF" starts a GLB).
Result<ReadGltf> read_gltf_file(const std::filesystem::path& path);
Result<ReadGltf> read_gltf_bytes(std::span<const std::uint8_t> bytes);

}  // namespace kalvix::gltf

namespace kalvix {

// A glTF model with the bytes of every buffer. import_gltf gives every byte; the direct road of
// load_model (read_gltf_meshes) takes packed positions and indices of a GLB binary chunk straight
// into its meshes and never stores them, and says where in unset_ranges.
struct GltfImport {
    gltf::Document document;
    // One per buffer of the document, in order; each at least as long as its byteLength.
    std::vector<ByteList> buffers;
    // Sorted, disjoint [begin, end) ranges of buffer unset_buffer whose bytes were never stored;
    // gltf::BufferData refuses every read that meets them.
    std::size_t unset_buffer = 0;
    std::vector<std::pair<std::size_t, std::size_t>> unset_ranges{};
};

// Reads the model file and every buffer it declares, whole; relative URIs resolve against the
// file's folder. This is the road for everything beyond the meshes (nodes, skins, animations):
// every byte of every buffer can be read.
Result<GltfImport> import_gltf(const std::filesystem::path& path);

// Gathers the bytes of every buffer: the blob for the first buffer without a URI, the rest by
// resolve_uri against base_folder (none: only data URIs can be resolved). Decoding a data URI asks
// cancelled as it goes (see percent_decode) and fails with LOAD_CANCELLED on a yes.
Result<std::vector<ByteList>> load_buffers(const gltf::Document& document, std::optional<ByteList> blob,
                                           const std::optional<std::filesystem::path>& base_folder,
                                           CancelCheck cancelled = {});

// The bytes a buffer or image URI names: a data URI's payload, or a relative local file inside
// base_folder. Decoding a data URI asks cancelled, as load_buffers does.
Result<ByteList> resolve_uri(const std::optional<std::filesystem::path>& base_folder, std::string_view uri,
                             CancelCheck cancelled = {});

// The bytes of buffer number `buffer`, or nothing when there is no such buffer.
std::optional<std::span<const std::uint8_t>> buffer_data(const std::vector<ByteList>& buffers,
                                                         std::size_t buffer);

}  // namespace kalvix

namespace kalvix::gltf {

// Where the readers find buffer bytes: the loaded buffers (which must outlive this), less the
// ranges an import never stored, which no read may meet.
class BufferData {
public:
    // Every byte of the buffers.
    BufferData(const std::vector<ByteList>& buffers) : buffers_(&buffers) {}  // NOLINT: implicit on purpose
    // The buffers of an import, without its unset ranges.
    explicit BufferData(const GltfImport& import)
        : buffers_(&import.buffers), unset_buffer_(import.unset_buffer), unset_(&import.unset_ranges) {}

    // How many bytes buffer number `buffer` has, or nothing when there is no such buffer.
    std::optional<std::size_t> size(std::size_t buffer) const;
    // The bytes [offset, offset + length) of a buffer, or nothing when they do not all exist or
    // some of them were never stored.
    std::optional<std::span<const std::uint8_t>> range(std::size_t buffer, std::size_t offset,
                                                       std::size_t length) const;

private:
    const std::vector<ByteList>* buffers_;
    std::size_t unset_buffer_ = 0;
    const std::vector<std::pair<std::size_t, std::size_t>>* unset_ = nullptr;
};

}  // namespace kalvix::gltf
