#include "formats/gltf/gltf_scene.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <set>
#include <tuple>
#include <utility>

#include "formats/gltf/gltf_accessor.hpp"
#include "formats/gltf/gltf_json.hpp"
#include "formats/gltf/gltf_prepared.hpp"
#include "formats/gltf/gltf_routed_internal.hpp"
#include "formats/importers.hpp"

namespace kalvix {

bool push_roots(std::vector<SceneStackEntry>& stack, std::span<const std::size_t> roots, CancelCountdown& pushes) {
    stack.reserve(roots.size());
    for (const std::size_t root : roots) {
        if (pushes.stopped()) return false;
        stack.push_back({root, IDENTITY_MATRIX});
    }
    return true;
}

bool push_children(std::vector<SceneStackEntry>& stack, const gltf::Node& node, const Mat4& world,
                   CancelCountdown& pushes) {
    for (const std::size_t child : node.children) {
        if (pushes.stopped()) return false;
        stack.push_back({child, world});
    }
    return true;
}

Mat4 local_matrix(const gltf::Node& node) {
    if (node.matrix) return matrix_from_columns(*node.matrix);
    return compose_trs(node.translation, node.rotation, node.scale);
}

namespace {

// The bytes of an accessor whose elements lie tightly packed inside its view and buffer, with no
// sparse substitution: the common layout, which is copied straight into the mesh's lists.
// Nothing for any other layout, including every one the accessor readers would refuse; those
// go through the readers.
std::optional<std::span<const std::uint8_t>> packed_run(const gltf::Document& document, std::size_t index,
                                                        std::size_t element_size, const gltf::BufferData& data) {
    const auto range =
        packed_range(document, index, element_size, [&](std::size_t buffer) { return data.size(buffer); });
    if (!range) return std::nullopt;
    return data.range(range->buffer, range->offset, range->length);
}

template <class T>
std::vector<T> list_from_bytes(std::span<const std::uint8_t> bytes) {
    std::vector<T> list;
    append_from_bytes(list, bytes);
    return list;
}

// Positions of a packed f32 accessor.
std::optional<std::vector<Vec3>> packed_positions(const gltf::Document& document, std::size_t index,
                                                  const gltf::BufferData& data) {
    if (!packed_position_size(document.accessors[index])) return std::nullopt;
    const auto run = packed_run(document, index, sizeof(Vec3), data);
    if (!run) return std::nullopt;
    return list_from_bytes<Vec3>(*run);
}

// Triangles of a packed index accessor in triangle-list mode, without an intermediate index list.
std::optional<std::vector<Triangle>> packed_triangle_list(const gltf::Document& document, std::size_t index,
                                                          const gltf::BufferData& data) {
    const gltf::Accessor& accessor = document.accessors[index];
    const auto index_size = packed_index_size(accessor);
    if (!index_size) return std::nullopt;
    const std::size_t size = *index_size;
    const auto run = packed_run(document, index, size, data);
    if (!run) return std::nullopt;
    const std::uint8_t* in = run->data();
    if (size == 4) {
        return list_from_bytes<Triangle>(run->first(accessor.count / 3 * sizeof(Triangle)));
    }
    std::vector<Triangle> triangles(accessor.count / 3);
    for (Triangle& t : triangles) {
        for (std::uint32_t& v : t) {
            if (size == 2) {
                std::uint16_t u;
                std::memcpy(&u, in, 2);
                v = u;
            } else {
                v = *in;
            }
            in += size;
        }
    }
    return triangles;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    return b != 0 && a > std::numeric_limits<std::uint64_t>::max() / b ? std::numeric_limits<std::uint64_t>::max()
                                                                        : a * b;
}

}  // namespace

std::uint64_t zero_fill_bound(const std::vector<ByteList>& buffers) {
    std::uint64_t bytes = 0;
    for (const ByteList& buffer : buffers) bytes = saturating_add(bytes, buffer.size());
    return saturating_add(saturating_mul(bytes, gltf::ZERO_FILL_FACTOR), gltf::ZERO_FILL_SLACK);
}

std::optional<std::size_t> readable_count(const gltf::Document& document, std::size_t index, std::uint64_t zeros) {
    const gltf::Accessor& accessor = document.accessors[index];
    const std::size_t element_size = gltf::component_size(accessor.component_type) * gltf::component_count(accessor.type);
    if (accessor.buffer_view) {
        if (accessor.count > document.buffer_views[*accessor.buffer_view].byte_length / element_size) return std::nullopt;
        return accessor.count;
    }
    if (!accessor.sparse || accessor.count > zeros / element_size) return std::nullopt;
    return accessor.count;
}

std::uint64_t primitive_output_bytes(const gltf::Document& document, const gltf::Primitive& primitive,
                                     std::uint64_t zeros) {
    using Mode = gltf::PrimitiveMode;
    std::uint64_t total = sizeof(Mesh);
    if (primitive.mode != Mode::Triangles && primitive.mode != Mode::TriangleStrip &&
        primitive.mode != Mode::TriangleFan) {
        return total;
    }
    const auto position_accessor = gltf::find_attribute(primitive, "POSITION");
    if (!position_accessor) return total;
    const auto positions = readable_count(document, *position_accessor, zeros);
    if (!positions) return total;
    total = saturating_add(total, saturating_mul(*positions, sizeof(Vec3)));

    const auto indices = primitive.indices ? readable_count(document, *primitive.indices, zeros) : positions;
    if (!indices) return total;
    const std::uint64_t triangles = primitive.mode == Mode::Triangles ? *indices / 3 : *indices >= 3 ? *indices - 2 : 0;
    total = saturating_add(total, saturating_mul(triangles, sizeof(Triangle)));

    if (!primitive.material) return total;
    const auto& texture = document.materials[*primitive.material].base_color_texture;
    if (!texture) return total;
    const auto uv_accessor = gltf::find_attribute(primitive, "TEXCOORD_" + std::to_string(texture->tex_coord));
    if (!uv_accessor) return total;
    const auto uvs = readable_count(document, *uv_accessor, zeros);
    return uvs ? saturating_add(total, saturating_mul(*uvs, sizeof(Vec2))) : total;
}

namespace {

// Positions through world, transformed a cache-sized part at a time and folded into the box
// while the part is still in cache; nothing when a coordinate is infinite or NaN.
std::optional<PositionBox> transform_and_fold(std::vector<Vec3>& positions, const Mat4& world) {
    constexpr std::size_t PART = 4096;
    std::optional<PositionBox> box = PositionBox::empty();
    for (std::size_t first = 0; first < positions.size(); first += PART) {
        const std::span<Vec3> part = std::span(positions).subspan(first, std::min(PART, positions.size() - first));
        for (Vec3& p : part) p = transform_point(world, p);
        if (box && !fold_positions(part, *box)) box.reset();
    }
    return box;
}

// read_primitive, taking the lists that prepared holds for the primitive's accessors, and
// filling facts with what it learns of the mesh on the way, when they are given.
Result<std::optional<Mesh>> read_primitive_with(const gltf::Document& document, const gltf::Primitive& primitive,
                                                const Mat4& world, const gltf::BufferData& data,
                                                TextureCache& cache, PreparedGeometry* prepared, MeshFacts* facts) {
    using Mode = gltf::PrimitiveMode;
    if (primitive.mode != Mode::Triangles && primitive.mode != Mode::TriangleStrip &&
        primitive.mode != Mode::TriangleFan) {
        return std::optional<Mesh>{};
    }
    const auto position_accessor = gltf::find_attribute(primitive, "POSITION");
    if (!position_accessor) return fail("A glTF primitive has no readable positions.");
    std::optional<std::vector<Vec3>> read;
    MeshFacts known;
    if (auto taken = prepared ? prepared->take_positions(*position_accessor) : std::nullopt) {
        read = std::move(taken->positions);
        known.box = taken->box;
    }
    if (!read) read = packed_positions(document, *position_accessor, data);
    if (!read) read = gltf::read_positions(document, *position_accessor, data);
    if (!read) return fail("A glTF primitive has no readable positions.");
    Mesh mesh;
    if (facts && world != IDENTITY_MATRIX) {
        known.box = transform_and_fold(*read, world);
        mesh.positions = std::move(*read);
    } else {
        mesh.positions = transform_positions(std::move(*read), world);
    }

    std::optional<std::vector<Triangle>> packed;
    if (primitive.indices && primitive.mode == Mode::Triangles) {
        if (auto taken = prepared ? prepared->take_triangles(*primitive.indices) : std::nullopt) {
            packed = std::move(taken->triangles);
            known.indices_in_range = taken->in_range;
        }
        if (!packed) packed = packed_triangle_list(document, *primitive.indices, data);
    }
    if (packed) {
        mesh.triangles = std::move(*packed);
    } else if (primitive.indices) {
        const auto indices = gltf::read_indices(document, *primitive.indices, data);
        if (!indices) return fail("A glTF primitive has unreadable indices.");
        switch (primitive.mode) {
            case Mode::TriangleStrip: mesh.triangles = triangle_strip(*indices); break;
            case Mode::TriangleFan: mesh.triangles = triangle_fan(*indices); break;
            default: mesh.triangles = triangle_list(*indices); break;
        }
    } else {
        // Every index fits in u32: 2^32 positions would take 48 GiB of buffer bytes, and the
        // walk's output budget stops far below that.
        const std::size_t count = mesh.positions.size();
        std::vector<std::uint32_t> indices(count);
        for (std::size_t k = 0; k < count; ++k) indices[k] = static_cast<std::uint32_t>(k);
        switch (primitive.mode) {
            case Mode::TriangleStrip: mesh.triangles = triangle_strip(indices); break;
            case Mode::TriangleFan: mesh.triangles = triangle_fan(indices); break;
            default: mesh.triangles = triangle_list(indices); break;
        }
    }

    const gltf::Material material = primitive.material ? document.materials[*primitive.material] : gltf::Material{};
    const auto& f = material.base_color_factor;
    mesh.color = {color_from_factor(f[0]), color_from_factor(f[1]), color_from_factor(f[2])};
    mesh.texture = base_color_texture(document, primitive, material, mesh.positions.size(), data, cache);
    if (facts) *facts = known;
    return std::optional<Mesh>{std::move(mesh)};
}

}  // namespace

Result<std::optional<Mesh>> read_primitive(const gltf::Document& document, const gltf::Primitive& primitive,
                                           const Mat4& world, const std::vector<ByteList>& buffers,
                                           TextureCache& cache) {
    return read_primitive_with(document, primitive, world, buffers, cache, nullptr, nullptr);
}

namespace {

// Calls visit(primitive, world) for every primitive of the chosen scene, in walk order; the first
// failure, the walk's own or one that visit returns, ends the walk. cancelled is asked at every
// ask_every-th node or primitive, before it (every one when 1), and every CANCEL_CHECK_VALUES
// nodes put on the stack, as a node can have any number of children; a yes ends the walk.
template <class Visit>
Result<void> for_each_primitive(const gltf::Document& document, CancelCheck cancelled, std::size_t ask_every,
                                Visit&& visit) {
    if (document.scenes.empty()) return fail("The glTF file has no scene.");
    const gltf::Scene& scene = document.scenes[document.scene.value_or(0)];

    CancelCountdown steps(cancelled, ask_every);
    CancelCountdown pushes(cancelled, gltf::CANCEL_CHECK_VALUES);
    std::vector<SceneStackEntry> stack;
    if (!push_roots(stack, scene.nodes, pushes)) return fail(LOAD_CANCELLED);
    std::vector<bool> visited(document.nodes.size(), false);
    while (!stack.empty()) {
        const SceneStackEntry entry = stack.back();
        stack.pop_back();
        if (steps.stopped()) return fail(LOAD_CANCELLED);
        if (visited[entry.node]) return fail("The glTF scene has a cycle or a node with multiple parents.");
        visited[entry.node] = true;

        const gltf::Node& node = document.nodes[entry.node];
        const Mat4 world = multiply(entry.parent_world, local_matrix(node));
        if (!push_children(stack, node, world, pushes)) return fail(LOAD_CANCELLED);
        if (!node.mesh) continue;
        for (const gltf::Primitive& primitive : document.meshes[*node.mesh].primitives) {
            if (steps.stopped()) return fail(LOAD_CANCELLED);
            if (auto visited_primitive = visit(primitive, world); !visited_primitive) return visited_primitive;
        }
    }
    return {};
}

// walk_scene, with the lists of prepared and the facts of each mesh beside it when given, and
// ended when cancelled says so.
Result<std::vector<Mesh>> walk_scene_with(const GltfImport& gltf, TextureCache& cache, std::uint64_t output_budget,
                                          PreparedGeometry* prepared, std::vector<MeshFacts>* facts,
                                          CancelCheck cancelled = {}) {
    const gltf::Document& document = gltf.document;
    const gltf::BufferData data(gltf);

    // Counted first, without reading anything. A scene over the budget is then walked without
    // keeping its meshes: it fails where the budget runs out, or earlier with an earlier fault,
    // as a walk that kept them would, but without ever holding what it would have kept.
    const std::uint64_t zeros = zero_fill_bound(gltf.buffers);
    bool over_budget = false;
    std::uint64_t output = 0;
    // The count reads nothing, so it asks to stop only every few thousand nodes; its other faults
    // are the walk's below, which reports them.
    auto counted = for_each_primitive(document, cancelled, gltf::CANCEL_CHECK_VALUES,
                                      [&](const gltf::Primitive& primitive, const Mat4&) -> Result<void> {
        const std::uint64_t bytes = primitive_output_bytes(document, primitive, zeros);
        if (bytes <= output_budget - output) {
            output += bytes;
            return {};
        }
        over_budget = true;
        return fail("");  // ends the count
    });
    if (!counted && counted.error().message == LOAD_CANCELLED) return std::unexpected(std::move(counted.error()));

    std::vector<Mesh> meshes;
    output = 0;
    // Faults of a primitive depend only on its mode and accessors: those read once need no second look.
    std::set<std::tuple<gltf::PrimitiveMode, std::optional<std::size_t>, std::optional<std::size_t>>> checked;
    auto walked = for_each_primitive(document, cancelled, 1, [&](const gltf::Primitive& primitive, const Mat4& world) -> Result<void> {
        const std::uint64_t bytes = primitive_output_bytes(document, primitive, zeros);
        if (bytes > output_budget - output) return std::unexpected(gltf::out_of_memory());
        output += bytes;
        if (over_budget &&
            !checked.emplace(primitive.mode, gltf::find_attribute(primitive, "POSITION"), primitive.indices).second) {
            return {};
        }
        MeshFacts known;
        auto mesh = read_primitive_with(document, primitive, world, data, cache, prepared,
                                        facts ? &known : nullptr);
        if (cache.stopped) return fail(LOAD_CANCELLED);
        if (!mesh) return std::unexpected(std::move(mesh.error()));
        if (*mesh && !over_budget) {
            meshes.push_back(std::move(**mesh));
            if (facts) facts->push_back(known);
        }
        return {};
    });
    if (!walked) return std::unexpected(std::move(walked.error()));
    if (cancelled()) return fail(LOAD_CANCELLED);
    return meshes;
}

}  // namespace

Result<std::vector<Mesh>> walk_scene(const GltfImport& gltf, TextureCache& cache, std::uint64_t output_budget) {
    return walk_scene_with(gltf, cache, output_budget, nullptr, nullptr);
}

namespace {

// The direct road: import routes packed positions and indices into prepared, then the walk.
template <class Import>
Result<GltfMeshes> read_meshes_direct(Import&& import, TextureCache cache, CancelCheck cancelled) {
    try {
        PreparedGeometry prepared;
        cache.cancelled = cancelled;
        auto gltf = import([&prepared](const gltf::Document& document, std::size_t chunk_length) {
            return prepared.route(document, chunk_length);
        });
        if (!gltf) return std::unexpected(std::move(gltf.error()));
        GltfMeshes out;
        auto meshes = walk_scene_with(*gltf, cache, MESH_OUTPUT_BUDGET, &prepared, &out.facts, cancelled);
        if (!meshes) return std::unexpected(std::move(meshes.error()));
        out.meshes = std::move(*meshes);
        return out;
    } catch (const std::bad_alloc&) {
        return std::unexpected(gltf::out_of_memory());
    }
}

}  // namespace

Result<GltfMeshes> read_gltf_meshes(const std::filesystem::path& path) {
    return read_meshes_direct([&](const gltf::ChunkRouter& router) { return import_gltf(path, router); },
                              TextureCache::for_model(path), CancelCheck{});
}

Result<GltfMeshes> read_gltf_bytes_meshes(std::span<const std::uint8_t> bytes, CancelCheck cancelled) {
    // No folder: images outside the bytes are left out.
    return read_meshes_direct([&](const gltf::ChunkRouter& router) { return import_gltf_bytes(bytes, router, cancelled); },
                              TextureCache{}, cancelled);
}

std::vector<Triangle> triangle_list(std::span<const std::uint32_t> indices) {
    std::vector<Triangle> out;
    out.reserve(indices.size() / 3);
    for (std::size_t k = 0; k + 3 <= indices.size(); k += 3) {
        out.push_back({indices[k], indices[k + 1], indices[k + 2]});
    }
    return out;
}

std::vector<Triangle> triangle_strip(std::span<const std::uint32_t> indices) {
    std::vector<Triangle> out;
    if (indices.size() < 3) return out;
    out.reserve(indices.size() - 2);
    for (std::size_t k = 0; k + 2 < indices.size(); ++k) {
        if (k % 2 == 0) {
            out.push_back({indices[k], indices[k + 1], indices[k + 2]});
        } else {
            out.push_back({indices[k + 1], indices[k], indices[k + 2]});
        }
    }
    return out;
}

std::vector<Triangle> triangle_fan(std::span<const std::uint32_t> indices) {
    std::vector<Triangle> out;
    if (indices.size() < 3) return out;
    out.reserve(indices.size() - 2);
    for (std::size_t k = 1; k + 1 < indices.size(); ++k) {
        out.push_back({indices[0], indices[k], indices[k + 1]});
    }
    return out;
}

}  // namespace kalvix
