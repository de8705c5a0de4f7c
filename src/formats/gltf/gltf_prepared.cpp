/*
 * Picks the packed position and index accessors of a GLB's binary chunk that are read straight
 * into mesh lists, and fills those lists as the reader hands over the chunk's bytes. route counts
 * how often each accessor and mesh is named, and gathers candidate ranges. It drops candidates
 * whose views anything else reads, and gives up the whole plan on overlapping ranges or an output
 * over budget. It then builds one Target per kept range, and the callback it returns passes each
 * piece to add. take_positions and take_triangles later hand each list out once. Each route call
 * resets targets_ and target_of_, and the callback captures this, so the object has to outlive the
 * chunk read.
 */
#include "formats/gltf/gltf_prepared.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "formats/gltf/gltf_scene.hpp"

namespace kalvix {

// Only VEC3 accessors of f32 components count as packed positions; any normalized or integer
// layout falls back to the walk's own copy.
std::optional<std::size_t> packed_position_size(const gltf::Accessor& accessor) {
    if (accessor.type != gltf::AccessorType::Vec3 || accessor.component_type != gltf::ComponentType::F32) {
        return std::nullopt;
    }
    return sizeof(Vec3);
}

// Float or signed scalars give nothing, so such index lists stay in the blob.
std::optional<std::size_t> packed_index_size(const gltf::Accessor& accessor) {
    if (accessor.type != gltf::AccessorType::Scalar) return std::nullopt;
    switch (accessor.component_type) {
        case gltf::ComponentType::U8: return 1;
        case gltf::ComponentType::U16: return 2;
        case gltf::ComponentType::U32: return 4;
        default: return std::nullopt;
    }
}

namespace {

using Range = std::pair<std::size_t, std::size_t>;

// Half-open ranges, each list sorted by start: true when a range of one meets a range of the other.
bool any_overlap(const std::vector<Range>& a, const std::vector<Range>& b) {
    // j only moves forward: a range of b that ends at or before one start in a also ends before
    // every later start, as a is sorted. For example, a = {[10,20)} and b = {[0,10),[15,30)} skips
    // [0,10) because 10 <= 10, then finds 15 < 20 and returns true.
    std::size_t j = 0;
    for (const auto& [first, last] : a) {
        while (j < b.size() && b[j].second <= first) ++j;
        if (j < b.size() && b[j].first < last) return true;
    }
    return false;
}

}  // namespace

// Clearing first means that a document which takes nothing leaves no targets from an earlier call
// behind.
gltf::ChunkRoute PreparedGeometry::route(const gltf::Document& document, std::size_t chunk_length) {
    targets_.clear();
    target_of_.clear();
    // The chunk goes to the first buffer without a URI; a document that load_buffers refuses
    // takes nothing.
    std::optional<std::size_t> chunk_buffer;
    for (std::size_t b = 0; b < document.buffers.size() && !chunk_buffer; ++b) {
        if (!document.buffers[b].uri) chunk_buffer = b;
    }
    if (!chunk_buffer || document.buffers[*chunk_buffer].byte_length > chunk_length) return {};
    // Only the chunk's buffer gets a size, so packed_range refuses every accessor whose view lies
    // in a buffer with a URI.
    const auto chunk_size = [&](std::size_t buffer) -> std::optional<std::size_t> {
        if (buffer != *chunk_buffer) return std::nullopt;
        return chunk_length;
    };

    // How often each accessor is named anywhere in the document, and each mesh by a node: an
    // accessor named once, by a primitive of a mesh that one node shows, is read once by the walk.
    std::vector<std::size_t> names(document.accessors.size(), 0);
    for (const gltf::Mesh& mesh : document.meshes) {
        for (const gltf::Primitive& primitive : mesh.primitives) {
            for (const auto& attribute : primitive.attributes) ++names[attribute.second];
            if (primitive.indices) ++names[*primitive.indices];
        }
    }
    for (const gltf::Skin& skin : document.skins) {
        if (skin.inverse_bind_matrices) ++names[*skin.inverse_bind_matrices];
    }
    for (const gltf::Animation& animation : document.animations) {
        for (const gltf::AnimationSampler& sampler : animation.samplers) {
            ++names[sampler.input];
            ++names[sampler.output];
        }
    }
    // A mesh shown by no node, or by two or more, is skipped below, because the walk would read
    // its accessors zero times or several times.
    std::vector<std::size_t> shown(document.meshes.size(), 0);
    for (const gltf::Node& node : document.nodes) {
        if (node.mesh) ++shown[*node.mesh];
    }

    struct Candidate {
        Range range;
        std::size_t accessor;
        std::size_t index_size;
        std::size_t position_count;
    };
    std::vector<Candidate> candidates;
    std::vector<bool> candidate(document.accessors.size(), false);
    using Mode = gltf::PrimitiveMode;
    for (std::size_t m = 0; m < document.meshes.size(); ++m) {
        if (shown[m] != 1) continue;
        for (const gltf::Primitive& primitive : document.meshes[m].primitives) {
            if (primitive.mode != Mode::Triangles && primitive.mode != Mode::TriangleStrip &&
                primitive.mode != Mode::TriangleFan) {
                continue;
            }
            const auto position = gltf::find_attribute(primitive, "POSITION");
            if (!position) continue;
            const gltf::Accessor& positions = document.accessors[*position];
            // Position candidates are stored with index_size 0, which is how add and the take
            // methods tell them from index lists.
            if (names[*position] == 1 && packed_position_size(positions)) {
                const auto run = packed_range(document, *position, sizeof(Vec3), chunk_size);
                if (run && run->length > 0) {
                    candidates.push_back({{run->offset, run->offset + run->length}, *position, 0, 0});
                    candidate[*position] = true;
                }
            }
            // Strips and fans keep only their positions here; only plain triangle lists have
            // indices in the layout a Triangle list holds.
            if (primitive.mode != Mode::Triangles || !primitive.indices || names[*primitive.indices] != 1) continue;
            const gltf::Accessor& indices = document.accessors[*primitive.indices];
            const auto size = packed_index_size(indices);
            if (!size) continue;
            const auto run = packed_range(document, *primitive.indices, *size, chunk_size);
            // Indices past the last whole triangle are never read.
            const std::size_t used = indices.count / 3 * 3 * *size;
            if (!run || used == 0) continue;
            // The primitive's position count is kept so that add can check each index against it.
            candidates.push_back({{run->offset, run->offset + used}, *primitive.indices, *size, positions.count});
            candidate[*primitive.indices] = true;
        }
    }
    if (candidates.empty()) return {};

    // A view is taken from only when every accessor on it is a candidate and nothing else reads
    // it; all other views keep their bytes in the blob, and no taken range may meet them.
    std::vector<bool> shared(document.buffer_views.size(), false);
    for (std::size_t a = 0; a < document.accessors.size(); ++a) {
        const gltf::Accessor& accessor = document.accessors[a];
        if (accessor.buffer_view && !candidate[a]) shared[*accessor.buffer_view] = true;
        if (accessor.sparse) {
            shared[accessor.sparse->indices.buffer_view] = true;
            shared[accessor.sparse->values.buffer_view] = true;
        }
    }
    for (const gltf::Image& image : document.images) {
        if (image.buffer_view) shared[*image.buffer_view] = true;
    }
    // Every candidate has a view, since packed_range gives nothing without one, so the dereference
    // reads the view its bytes come from.
    std::erase_if(candidates, [&](const Candidate& c) { return shared[*document.accessors[c.accessor].buffer_view]; });
    std::vector<bool> taken_from(document.buffer_views.size(), false);
    for (const Candidate& c : candidates) taken_from[*document.accessors[c.accessor].buffer_view] = true;
    std::vector<Range> kept;
    for (std::size_t v = 0; v < document.buffer_views.size(); ++v) {
        const gltf::BufferView& view = document.buffer_views[v];
        // Views are clipped to the chunk's length, and views that start past it are dropped, so
        // that kept holds only bytes the chunk really has.
        if (taken_from[v] || view.buffer != *chunk_buffer || view.byte_offset >= chunk_length) continue;
        kept.push_back({view.byte_offset, view.byte_offset + std::min(view.byte_length, chunk_length - view.byte_offset)});
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.range.first < b.range.first; });
    std::sort(kept.begin(), kept.end());
    std::vector<Range> ranges;
    std::uint64_t output = 0;
    for (const Candidate& c : candidates) {
        // Ranges that overlap are rare enough to leave such a file to the blob as a whole.
        if (!ranges.empty() && c.range.first < ranges.back().second) return {};
        ranges.push_back(c.range);
        // Triangle ranges are divided by three indices of index_size bytes each; 18 bytes of u16
        // indices give 3 triangles.
        const std::size_t elements = (c.range.second - c.range.first) / (c.index_size ? 3 * c.index_size : sizeof(Vec3));
        output += elements * (c.index_size ? sizeof(Triangle) : sizeof(Vec3));
    }
    // A taken range that meets a view kept in the blob would leave those bytes unset there, so the
    // whole route is given up instead.
    if (any_overlap(ranges, kept) || output > MESH_OUTPUT_BUDGET) return {};

    // Accessors with no target stay NO_TARGET, and the take methods answer nothing for them.
    target_of_.assign(document.accessors.size(), NO_TARGET);
    targets_.resize(candidates.size());
    for (std::size_t t = 0; t < candidates.size(); ++t) {
        const Candidate& c = candidates[t];
        Target& target = targets_[t];
        target.index_size = c.index_size;
        target.position_count = c.position_count;
        const std::size_t bytes = c.range.second - c.range.first;
        target.count = bytes / (c.index_size ? 3 * c.index_size : sizeof(Vec3));
        if (c.index_size) {
            target.triangles.triangles.reserve(target.count);
        } else {
            target.positions.positions.reserve(target.count);
            // The box starts empty and grows in add with each piece, so a list that arrives whole
            // already has its bounds.
            target.positions.box = PositionBox::empty();
        }
        target_of_[c.accessor] = t;
    }
    // Targets were built in the sorted candidate order, so the route's range index is the target's
    // index. The offset within the range is ignored, as pieces are appended in the order they
    // arrive.
    return {std::move(ranges), [this](std::size_t range, std::size_t, std::span<const std::uint8_t> bytes) {
                add(targets_[range], bytes);
            }};
}

void PreparedGeometry::add(Target& target, std::span<const std::uint8_t> bytes) {
    if (target.index_size == 0) {
        std::vector<Vec3>& list = target.positions.positions;
        const std::size_t before = list.size();
        append_from_bytes(list, bytes);
        // The box is folded while the positions are still in cache.
        auto& box = target.positions.box;
        // Once a fold fails the box stays empty, because later pieces find no box to fold into.
        if (box && !fold_positions(std::span(list).subspan(before), *box)) box.reset();
        return;
    }
    std::vector<Triangle>& list = target.triangles.triangles;
    const std::size_t before = list.size();
    // Four-byte indices are copied in one block as Triangle elements; narrower ones are widened
    // index by index.
    if (target.index_size == 4) {
        append_from_bytes(list, bytes);
    } else {
        const std::size_t size = target.index_size;
        // The loop walks whole triangles only; u16 indices are read with memcpy in the machine's
        // layout, as in append_from_bytes.
        for (std::size_t at = 0; at + 3 * size <= bytes.size(); at += 3 * size) {
            Triangle t;
            for (std::size_t k = 0; k < 3; ++k) {
                if (size == 2) {
                    std::uint16_t u;
                    std::memcpy(&u, bytes.data() + at + 2 * k, 2);
                    t[k] = u;
                } else {
                    t[k] = bytes[at + k];
                }
            }
            list.push_back(t);
        }
    }
    // in_range only ever turns false: one index at or past position_count in any piece marks the
    // whole list.
    if (!indices_below(std::span(list).subspan(before), target.position_count)) target.triangles.in_range = false;
}

std::optional<PreparedPositions> PreparedGeometry::take_positions(std::size_t accessor) {
    if (accessor >= target_of_.size() || target_of_[accessor] == NO_TARGET) return std::nullopt;
    Target& target = targets_[target_of_[accessor]];
    // A list that did not arrive whole (the reader kept the chunk in the blob) is not served.
    if (target.index_size != 0 || target.taken || target.positions.positions.size() != target.count) return std::nullopt;
    // Marking the target taken makes a second request for the same accessor answer nothing, since
    // the list has been moved out.
    target.taken = true;
    return std::move(target.positions);
}

std::optional<PreparedTriangles> PreparedGeometry::take_triangles(std::size_t accessor) {
    if (accessor >= target_of_.size() || target_of_[accessor] == NO_TARGET) return std::nullopt;
    Target& target = targets_[target_of_[accessor]];
    // A position target asked for as triangles, or the other way round, gives nothing, because
    // index_size decides which list the target holds.
    if (target.index_size == 0 || target.taken || target.triangles.triangles.size() != target.count) return std::nullopt;
    target.taken = true;
    return std::move(target.triangles);
}

}  // namespace kalvix
