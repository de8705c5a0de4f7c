// Feeds arbitrary bytes to the STL reader twice, once in whole buffers and once in small pieces,
// and checks that both reads agree and that a read mesh keeps its promises.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <tuple>

#include "model/model.hpp"
#include "formats/stl/stl.hpp"
#include "support/check.hpp"

namespace {

using kalvix::testing::check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kalvix;
    const std::span<const std::uint8_t> bytes(data, size);
    MemorySource whole(bytes, STL_BUFFER_SIZE);
    auto first = read_stl(whole);
    // The piece size comes from the data so that every boundary gets its turn.
    MemorySource pieces(bytes, size == 0 ? 1 : 1 + data[size / 2] % 67);
    auto second = read_stl(pieces);

    check(first.has_value() == second.has_value());
    if (!first) {
        check(first.error().message == second.error().message);
        check(!first.error().message.empty());
        return 0;
    }
    const StlMesh& mesh = *first;
    check(mesh.vertices.size() == second->vertices.size());
    check(mesh.vertices.empty() ||
          std::memcmp(mesh.vertices.data(), second->vertices.data(), mesh.vertices.size() * sizeof(Vec3)) == 0);
    check(mesh.facets == second->facets);

    // Every corner is used, every index is in range, and no two vertices share a bit pattern.
    check(mesh.vertices.size() <= 3 * mesh.facets.size());
    for (const StlFacet& facet : mesh.facets) {
        for (std::uint32_t index : facet) check(index < mesh.vertices.size());
    }
    std::set<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> seen;
    for (const Vec3& v : mesh.vertices) {
        check(seen.emplace(std::bit_cast<std::uint32_t>(v[0]), std::bit_cast<std::uint32_t>(v[1]),
                           std::bit_cast<std::uint32_t>(v[2]))
                  .second);
    }

    std::vector<Mesh> meshes(1);
    meshes[0].positions = std::move(second->vertices);
    meshes[0].triangles = std::move(second->facets);
    drop_empty_meshes(meshes);
    (void)normalize_model(meshes);
    return 0;
}
