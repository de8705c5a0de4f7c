/*
 * Builds random GLB files for comparing load roads, and describe turns a loaded model or its error
 * into text so that two loads can be compared as strings. RandomGlb keeps a JSON document and a
 * binary buffer and rebuilds both on each make call: position accessors first, then one textured
 * material, then meshes whose primitives pick, reuse or duplicate those accessors, then nodes and
 * one scene. Every helper appends bytes through append, which keeps each piece 4-byte aligned, and
 * then returns the index that push gives. All choices come from one seeded generator, so a seed
 * and a call count fix the file.
 */
#pragma once
// Random GLB files for comparing load roads, and a model written out as text so that two loads
// can be compared whole.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "model/model.hpp"
#include "support/gltf_builder.hpp"
#include "support/gltf_test_files.hpp"

namespace kalvix::testing {

using nlohmann::json;

// Everything of a model that can differ, as text, floats by their bits.
inline std::string describe(const Result<Model>& model) {
    // An error is described by its message alone.
    if (!model) return "error: " + model.error().message;
    std::string out;
    // Floats are written as their bit patterns, so NaN, negative zero and the smallest differences
    // all show up.
    const auto bits = [&](float v) { out += std::to_string(std::bit_cast<std::uint32_t>(v)) + ' '; };
    for (const Mesh& mesh : model->meshes) {
        out += "mesh\n";
        for (const Vec3& p : mesh.positions) {
            for (float v : p) bits(v);
        }
        out += "\n";
        for (const Triangle& t : mesh.triangles) out += std::to_string(t[0]) + ',' + std::to_string(t[1]) + ',' + std::to_string(t[2]) + ' ';
        out += "\n";
        for (float v : mesh.color) bits(v);
        if (mesh.texture) {
            // Only the image width is recorded, followed by the texture coordinates.
            out += "\ntexture " + std::to_string(mesh.texture->image->width) + ' ';
            for (const Vec2& uv : mesh.texture->uvs) {
                bits(uv[0]);
                bits(uv[1]);
            }
        }
        out += "\n";
    }
    return out;
}

// Random GLB files built from the layouts that decide whether an accessor can be taken straight
// from the file: shared and instanced accessors, shared and overlapping views, strides, sparse
// accessors, images and texture coordinates, all index sizes and modes, transforms, and now and
// then a non-finite position or an index past the positions.
class RandomGlb {
public:
    explicit RandomGlb(std::uint32_t seed) : rng_(seed) {}

    ByteList make() {
        // Each call starts from an empty document and buffer, so earlier files leave nothing
        // behind.
        doc_ = {{"asset", {{"version", "2.0"}}}};
        bin_.clear();
        const int position_accessors = 1 + pick(2);
        std::vector<int> positions;
        std::vector<std::size_t> counts;
        for (int k = 0; k < position_accessors; ++k) {
            // One time in six an accessor has no positions at all; otherwise it has from 3 to 42.
            const std::size_t count = pick(6) == 0 ? 0 : 3 + pick(40);
            positions.push_back(position_accessor(count));
            counts.push_back(count);
        }
        // One material is made for every file and shared by all textured primitives.
        const int material = textured_material();
        std::vector<int> meshes;
        const int mesh_count = 1 + pick(4);
        for (int m = 0; m < mesh_count; ++m) {
            json primitives = json::array();
            const int primitive_count = 1 + pick(3);
            for (int p = 0; p < primitive_count; ++p) {
                // Mostly positions of its own; now and then those of another primitive.
                if (pick(3) != 0) {
                    const std::size_t count = pick(6) == 0 ? 0 : 3 + pick(40);
                    positions.push_back(position_accessor(count));
                    counts.push_back(count);
                }
                // Usually the newest accessor, otherwise any accessor made so far; positions and
                // counts stay parallel, so counts[which] is its vertex count.
                std::size_t which = pick(3) != 0 ? positions.size() - 1 : pick(positions.size());
                // Or another accessor over the same bytes.
                if (pick(8) == 0) {
                    // The copy has its own index but the same view and bytes. A primitive that
                    // keeps the original index is pushed first, so the mesh uses both.
                    json twin = doc_["accessors"][positions[which]];
                    primitives.push_back({{"attributes", {{"POSITION", positions[which]}}}});
                    positions.push_back(push("accessors", twin));
                    counts.push_back(counts[which]);
                    which = positions.size() - 1;
                }
                json primitive = {{"attributes", {{"POSITION", positions[which]}}}};
                // One time in eight any mode from 0 to 6 is drawn, which can still be 4; mode is
                // written only when it is not 4.
                const int mode = pick(8) == 0 ? static_cast<int>(pick(7)) : 4;
                if (mode != 4) primitive["mode"] = mode;
                // Four primitives in five are indexed; the rest use the positions in order.
                if (pick(5) != 0) primitive["indices"] = index_accessor(counts[which]);
                if (pick(3) == 0) {
                    // Texture coordinates get the vertex count of the positions they go with.
                    primitive["attributes"]["TEXCOORD_0"] = uv_accessor(counts[which], positions[which]);
                    primitive["material"] = material;
                }
                primitives.push_back(primitive);
            }
            meshes.push_back(push("meshes", {{"primitives", primitives}}));
        }
        json roots = json::array();
        const int node_count = 1 + pick(5);
        for (int n = 0; n < node_count; ++n) {
            json node = {{"mesh", meshes[pick(meshes.size())]}};
            switch (pick(4)) {
                case 0: node["translation"] = {value(), value(), value()}; break;
                case 1: node["scale"] = {2, 0.5, -1}; break;
                default: break;
            }
            roots.push_back(push("nodes", node));
        }
        // Now and then a node is listed twice.
        if (pick(30) == 0) roots.push_back(roots[0]);
        push("scenes", {{"nodes", roots}});
        // Written after every append, including the padding that case 3 of position_accessor adds,
        // so byteLength covers the whole buffer.
        doc_["buffers"] = {{{"byteLength", bin_.size()}}};
        return gltf_test::glb(doc_.dump(), ByteList(bin_.begin(), bin_.end()));
    }

private:
    // Uniform in 0 to n − 1; n must be at least 1.
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

    float value() {
        // NaN and infinity each come about once in 3000 values, and signed zeros about once in
        // ten.
        if (pick(3000) == 0) return std::numeric_limits<float>::quiet_NaN();
        if (pick(3000) == 0) return std::numeric_limits<float>::infinity();
        if (pick(10) == 0) return pick(2) ? 0.0f : -0.0f;
        return std::uniform_real_distribution<float>(-100.0f, 100.0f)(rng_);
    }

    int push(const char* list, json item) {
        auto& array = doc_[list];
        if (array.is_null()) array = json::array();
        array.push_back(std::move(item));
        return static_cast<int>(array.size()) - 1;
    }

    // Pads the buffer to 4 bytes before appending and returns the offset where the data starts.
    std::size_t append(const void* data, std::size_t size) {
        while (bin_.size() % 4 != 0) bin_.push_back(0);
        const std::size_t at = bin_.size();
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        bin_.insert(bin_.end(), bytes, bytes + size);
        return at;
    }

    int view(std::size_t offset, std::size_t length, std::optional<std::size_t> stride = std::nullopt) {
        json v = {{"buffer", 0}, {"byteOffset", offset}, {"byteLength", length}};
        if (stride) v["byteStride"] = *stride;
        return push("bufferViews", v);
    }

    int position_accessor(std::size_t count) {
        const bool strided = pick(6) == 0;
        const std::size_t stride = strided ? 16 : 12;
        // A 16-byte stride carries a fourth, unused float per vertex; for example, 3 vertices take
        // 12 floats and 48 bytes.
        std::vector<float> floats(count * stride / 4);
        for (float& f : floats) f = value();
        const std::size_t bytes = floats.size() * 4;
        const std::size_t at = append(floats.data(), bytes);
        json accessor = {{"componentType", 5126}, {"count", count}, {"type", "VEC3"}};
        // Strided accessors always take the default case, so only plain views are used for the
        // shared, sparse and offset layouts; cases 0, 4 and 5 also fall to the default.
        switch (pick(strided ? 1 : 6)) {
            case 1:  // a view that also holds a second accessor, or another view over the same bytes
                accessor["bufferView"] = view(at, bytes);
                // The half-count accessor is pushed before the main one, so the main accessor gets
                // the later index.
                push("accessors", {{"bufferView", pick(2) ? accessor["bufferView"].get<int>() : view(at, bytes)},
                                   {"componentType", 5126}, {"count", count / 2}, {"type", "VEC3"}});
                break;
            case 2:  // sparse: two positions replaced
                if (count >= 2) {
                    // Sparse indices 0 and count − 1 are 32-bit and take 8 bytes; the six floats
                    // replacing those two positions take 24. Below two positions nothing is
                    // replaced.
                    const std::uint32_t indices[2] = {0, static_cast<std::uint32_t>(count - 1)};
                    const float values[6] = {value(), value(), value(), value(), value(), value()};
                    const int index_view = view(append(indices, 8), 8);
                    const int value_view = view(append(values, 24), 24);
                    accessor["sparse"] = {{"count", 2},
                                          {"indices", {{"bufferView", index_view}, {"componentType", 5125}}},
                                          {"values", {{"bufferView", value_view}}}};
                }
                accessor["bufferView"] = view(at, bytes);
                break;
            case 3:  // an offset into its view, and a view a little longer than the data
                // The view starts 12 bytes before the data, over the previous bytes, and the
                // accessor's byteOffset points back to it. For example, at 48 with 36 bytes gives
                // a view from 36 of length 52, ending at 88.
                accessor["bufferView"] = view(at - (at >= 12 ? 12 : 0), bytes + (at >= 12 ? 12 : 0) + 4);
                if (at >= 12) accessor["byteOffset"] = 12;
                // Makes sure the 4 extra bytes of the view lie inside the buffer.
                bin_.resize(std::max(bin_.size(), at + bytes + 4));
                break;
            default:
                accessor["bufferView"] = view(at, bytes, strided ? std::optional<std::size_t>(16) : std::nullopt);
                break;
        }
        return push("accessors", accessor);
    }

    int index_accessor(std::size_t position_count) {
        // One time in eight there are only 0 to 2 indices, too few for a triangle; otherwise there
        // are 0 to 39.
        const std::size_t count = pick(8) == 0 ? pick(3) : pick(40);
        const int type = static_cast<int>(pick(3));
        std::vector<std::uint32_t> values(count);
        for (std::uint32_t& v : values) {
            // About once in 500 an index points just past the last position; with no positions,
            // every index is 0.
            v = pick(500) == 0 ? static_cast<std::uint32_t>(position_count + pick(3))
                              : static_cast<std::uint32_t>(position_count ? pick(position_count) : 0);
        }
        std::vector<std::uint8_t> bytes;
        const std::size_t size = type == 0 ? 1 : type == 1 ? 2 : 4;
        for (std::uint32_t v : values) {
            // Values are cut to the index size and stored little-endian.
            const std::uint32_t kept = size == 1 ? v & 0xFF : size == 2 ? v & 0xFFFF : v;
            for (std::size_t b = 0; b < size; ++b) bytes.push_back(static_cast<std::uint8_t>(kept >> (8 * b)));
        }
        const std::size_t at = append(bytes.data(), bytes.size());
        return push("accessors", {{"bufferView", view(at, bytes.size())},
                                  {"componentType", size == 1 ? 5121 : size == 2 ? 5123 : 5125},
                                  {"count", count},
                                  {"type", "SCALAR"}});
    }

    int uv_accessor(std::size_t count, int positions) {
        // Now and then the coordinates are read from the positions' bytes, through their view or
        // through another view over the same bytes.
        if (pick(3) == 0) {
            const auto& accessor = doc_["accessors"][positions];
            if (accessor.contains("bufferView")) {
                json over = accessor["bufferView"];
                if (pick(2)) {
                    // The second view copies the offset and length of the positions' view but not
                    // its byteStride.
                    const auto& v = doc_["bufferViews"][over.get<int>()];
                    over = view(v["byteOffset"].get<std::size_t>(), v["byteLength"].get<std::size_t>());
                }
                return push("accessors", {{"bufferView", over}, {"componentType", 5126}, {"count", count}, {"type", "VEC2"}});
            }
        }
        std::vector<float> uvs(2 * count);
        // New coordinates lie in [0, 1).
        for (float& f : uvs) f = std::uniform_real_distribution<float>(0.0f, 1.0f)(rng_);
        const std::size_t at = append(uvs.data(), uvs.size() * 4);
        return push("accessors", {{"bufferView", view(at, uvs.size() * 4)}, {"componentType", 5126}, {"count", count}, {"type", "VEC2"}});
    }

    int textured_material() {
        const std::vector<std::uint8_t> rgba{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
        const auto png = testing::rgba_png(2, 2, rgba);
        // A 2 by 2 RGBA PNG is stored in the binary buffer and referenced through a buffer view.
        const int image = push("images", {{"bufferView", view(append(png.data(), png.size()), png.size())}, {"mimeType", "image/png"}});
        const int texture = push("textures", {{"source", image}});
        return push("materials", {{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", texture}}}}}});
    }

    std::mt19937 rng_;
    json doc_;
    std::vector<std::uint8_t> bin_;
};

}  // namespace kalvix::testing
