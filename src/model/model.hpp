#pragma once
// The model records that every importer fills and that the renderer, the viewer, the studio and
// the preview handler read.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "base/error.hpp"
#include "base/transform.hpp"

namespace kalvix {

using Triangle = std::array<std::uint32_t, 3>;

inline constexpr Vec3 DEFAULT_COLOR{0.48f, 0.70f, 0.94f};

// Wrap codes of a texture sampler.
inline constexpr std::uint8_t WRAP_CLAMP_TO_EDGE = 1;
inline constexpr std::uint8_t WRAP_MIRRORED_REPEAT = 2;
inline constexpr std::uint8_t WRAP_REPEAT = 3;

// Decoded RGBA8 picture, rows from the top; immutable once made and shared between meshes.
struct TextureImage {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct MeshTexture {
    std::vector<Vec2> uvs;
    std::shared_ptr<const TextureImage> image;
    Vec3 factor{1.0f, 1.0f, 1.0f};
    bool nearest = false;
    std::uint8_t wrap_s = WRAP_REPEAT;
    std::uint8_t wrap_t = WRAP_REPEAT;
};

struct Mesh {
    std::vector<Vec3> positions;
    std::vector<Triangle> triangles;
    std::optional<MeshTexture> texture;
    Vec3 color = DEFAULT_COLOR;
};

struct Model {
    std::vector<Mesh> meshes;
    float yaw_offset = 0.0f;
};

inline constexpr float GLTF_YAW_OFFSET = 3.14159265358979323846f;

// Removes every mesh without triangles, keeping the order of the rest.
void drop_empty_meshes(std::vector<Mesh>& meshes);

// Checks positions and indices, then centres the bounding box on the origin and scales half its
// diagonal to 1.
Result<void> normalize_model(std::vector<Mesh>& meshes);

}  // namespace kalvix
