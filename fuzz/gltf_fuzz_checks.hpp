/*
 * Walks a parsed document and traps on any reference into another list that points past that
 * list's end, then loads the buffers and reads every accessor. exercise takes the reader's result
 * by value, runs check_document before anything else, moves the blob into load_buffers and builds
 * one BufferData that every reader shares. check_read accepts either no result or exactly count
 * elements, so a reader may refuse an accessor it cannot read but may never return a list that is
 * too short or too long.
 */
#pragma once
// What both glTF fuzz targets check once the reader accepted a document: every index it hands
// out is in range, buffers load without touching the file system, and every accessor reader
// either yields nothing or exactly `count` elements.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "formats/gltf/gltf_accessor.hpp"
#include "formats/gltf/gltf_document.hpp"
#include "support/check.hpp"

namespace kalvix::fuzzing {

using testing::check;

// An absent index passes; a present one must be below count, so when count is 0 every present
// index fails.
inline void check_index(std::optional<std::size_t> index, std::size_t count) { check(!index || *index < count); }

inline void check_document(const gltf::Document& d) {
    check_index(d.scene, d.scenes.size());
    for (const auto& scene : d.scenes) {
        for (std::size_t n : scene.nodes) check(n < d.nodes.size());
    }
    for (const auto& node : d.nodes) {
        for (std::size_t c : node.children) check(c < d.nodes.size());
        check_index(node.mesh, d.meshes.size());
        check_index(node.skin, d.skins.size());
    }
    for (const auto& mesh : d.meshes) {
        for (const auto& p : mesh.primitives) {
            // Only the accessor index of each attribute is checked, not its name.
            for (const auto& [name, accessor] : p.attributes) check(accessor < d.accessors.size());
            check_index(p.indices, d.accessors.size());
            check_index(p.material, d.materials.size());
            // The cast to unsigned turns any negative mode into a large value, so only modes 0
            // through 6 pass.
            check(static_cast<unsigned>(p.mode) <= 6);
        }
    }
    for (const auto& m : d.materials) {
        if (m.base_color_texture) check(m.base_color_texture->index < d.textures.size());
    }
    for (const auto& t : d.textures) {
        check_index(t.sampler, d.samplers.size());
        check_index(t.source, d.images.size());
    }
    for (const auto& image : d.images) {
        // Each image must have exactly one of a URI or a buffer view, never both and never
        // neither.
        check(image.uri.has_value() != image.buffer_view.has_value());
        check_index(image.buffer_view, d.buffer_views.size());
    }
    for (const auto& view : d.buffer_views) check(view.buffer < d.buffers.size());
    for (const auto& a : d.accessors) {
        check_index(a.buffer_view, d.buffer_views.size());
        if (a.sparse) {
            // The sparse indices and values name their buffer views directly rather than
            // optionally, so those views must always exist.
            check(a.sparse->indices.buffer_view < d.buffer_views.size());
            check(a.sparse->values.buffer_view < d.buffer_views.size());
        }
    }
    for (const auto& skin : d.skins) {
        check_index(skin.inverse_bind_matrices, d.accessors.size());
        check_index(skin.skeleton, d.nodes.size());
        for (std::size_t j : skin.joints) check(j < d.nodes.size());
    }
    for (const auto& animation : d.animations) {
        // Both the input accessor and the output accessor of each sampler must exist.
        for (const auto& s : animation.samplers) check(s.input < d.accessors.size() && s.output < d.accessors.size());
        for (const auto& c : animation.channels) {
            // A channel's sampler index counts within its own animation's samplers, not across all
            // animations.
            check(c.sampler < animation.samplers.size());
            check_index(c.node, d.nodes.size());
        }
    }
}

template <class T>
void check_read(const std::optional<std::vector<T>>& elements, std::size_t count) {
    check(!elements || elements->size() == count);
}

// Loads the buffers as the preview does (no folder: only the binary chunk and data URIs) and
// runs every reader over every accessor.
inline void exercise(gltf::ReadGltf read) {
    // The document is checked first, so a bad index traps before any reader can use it.
    check_document(read.document);
    const gltf::Document& d = read.document;
    // The blob is moved out of read, which this function owns because it takes read by value.
    auto buffers = load_buffers(d, std::move(read.blob), std::nullopt);
    if (!buffers) {
        // A failure to load the buffers must still carry a message.
        check(!buffers.error().message.empty());
        return;
    }
    // There is one loaded buffer per declared buffer, each holding at least byte_length bytes; it
    // may hold more.
    check(buffers->size() == d.buffers.size());
    for (std::size_t i = 0; i < d.buffers.size(); ++i) check((*buffers)[i].size() >= d.buffers[i].byte_length);
    const gltf::BufferData data = gltf::buffer_source(*buffers);
    for (std::size_t i = 0; i < d.accessors.size(); ++i) {
        // Every reader is called on every accessor whatever its type, so most calls are expected
        // to return nothing.
        const std::size_t count = d.accessors[i].count;
        check_read(gltf::read_positions(d, i, data), count);
        check_read(gltf::read_indices(d, i, data), count);
        check_read(gltf::read_texcoords(d, i, data), count);
        check_read(gltf::read_joints(d, i, data), count);
        check_read(gltf::read_weights(d, i, data), count);
        check_read(gltf::read_matrices(d, i, data), count);
        check_read(gltf::read_key_times(d, i, data), count);
        check_read(gltf::read_key_vec3(d, i, data), count);
        check_read(gltf::read_key_rotations(d, i, data), count);
    }
}

}  // namespace kalvix::fuzzing
