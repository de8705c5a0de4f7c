// load_model takes packed positions and indices of a GLB file straight from its binary chunk, and
// learns the checks of normalize_model on the way. Random files must load exactly as on the plain
// road: the whole chunk into the blob, the scene walk, and normalize_model working all out itself.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "formats/gltf/gltf_accessor.hpp"
#include "formats/gltf/gltf_document.hpp"
#include "formats/gltf/gltf_prepared.hpp"
#include "formats/gltf/gltf_routed_internal.hpp"
#include "formats/gltf/gltf_scene.hpp"
#include "load/load_model.hpp"
#include "model/model.hpp"
#include "support/gltf_builder.hpp"
#include "support/gltf_plain_road.hpp"
#include "support/random_glb.hpp"

namespace kalvix {
namespace {

using nlohmann::json;

using testing::describe;
using testing::RandomGlb;

TEST(LoadModel, GlbTakenStraightFromTheFileLoadsAsThePlainRoad) {
    gltf_test::TempFolder folder;
    RandomGlb generator(4242);
    int loaded = 0;
    int taken = 0;
    for (int round = 0; round < 600; ++round) {
        const auto path = folder.write("model.glb", generator.make());
        const auto direct = load_model(path);
        const auto plain = testing::plain_gltf_load(path);
        ASSERT_EQ(describe(direct), describe(plain)) << "round " << round;
        if (direct) ++loaded;
        PreparedGeometry prepared;
        std::size_t ranges = 0;
        (void)gltf::read_gltf_file(path, [&](const gltf::Document& document, std::size_t length) {
            auto route = prepared.route(document, length);
            ranges = route.ranges.size();
            return route;
        });
        if (ranges > 0) ++taken;
    }
    // Enough of them must load, and take ranges from the file, for the comparison to mean something.
    EXPECT_GT(loaded, 200);
    EXPECT_GT(taken, 200);
}

TEST(LoadModel, GlbFailuresBeforeTheWalkAreThoseOfThePlainRoad) {
    // The JSON is parsed before the binary chunk is read on this road; the messages stay.
    gltf_test::TempFolder folder;
    const char* documents[] = {
        "{\"asset\":",
        R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":65}]})",
        R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":4},{"byteLength":4}]})",
        R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":4}]})",
    };
    for (const char* json_text : documents) {
        const auto path = folder.write("model.glb", gltf_test::glb(json_text, ByteList(64, 1)));
        const auto direct = load_model(path);
        ASSERT_FALSE(direct) << json_text;
        EXPECT_EQ(direct.error().message, describe(testing::plain_gltf_load(path)).substr(7)) << json_text;
    }
}

TEST(LoadModel, BytesTakenStraightIntoMeshesCannotBeReadFromTheImport) {
    // Positions and indices are taken from the file; the texture coordinates before them and a
    // view after them stay in the blob.
    testing::GltfBuilder b;
    const int uvs = b.uvs({{0, 0}, {1, 0}, {0, 1}});
    const int positions = b.positions({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    const int indices = b.indices({0, 1, 2});
    b.view(std::vector<std::uint8_t>{1, 2, 3, 4});
    b.node({{"mesh", b.mesh(json::array({{{"attributes", {{"POSITION", positions}, {"TEXCOORD_0", uvs}}},
                                          {"indices", indices}}}))}});
    b.doc["scenes"] = json::array({{{"nodes", {0}}}});
    gltf_test::TempFolder folder;
    const auto path = folder.write("model.glb", b.glb());

    PreparedGeometry prepared;
    auto routed = import_gltf(path, [&](const gltf::Document& document, std::size_t length) {
        return prepared.route(document, length);
    });
    ASSERT_TRUE(routed) << routed.error().message;
    ASSERT_EQ(routed->unset_ranges.size(), 2u);
    const gltf::BufferData data(*routed);
    EXPECT_FALSE(gltf::read_positions(routed->document, positions, data));
    EXPECT_FALSE(gltf::read_indices(routed->document, indices, data));
    ASSERT_TRUE(gltf::read_texcoords(routed->document, uvs, data));
    // Any range that meets an unset one, by one byte or more, is refused; ranges beside them are not.
    ASSERT_EQ(routed->unset_ranges[0], (std::pair<std::size_t, std::size_t>{24, 60}));
    ASSERT_EQ(routed->unset_ranges[1], (std::pair<std::size_t, std::size_t>{60, 72}));
    const std::size_t buffer = routed->unset_buffer;
    EXPECT_TRUE(data.range(buffer, 0, 24));
    EXPECT_FALSE(data.range(buffer, 20, 5));
    EXPECT_FALSE(data.range(buffer, 59, 1));
    EXPECT_FALSE(data.range(buffer, 71, 2));
    EXPECT_FALSE(data.range(buffer, 0, 76));
    EXPECT_TRUE(data.range(buffer, 30, 0));
    EXPECT_TRUE(data.range(buffer, 72, 4));

    // The import for everything else reads every byte.
    auto whole = import_gltf(path);
    ASSERT_TRUE(whole);
    EXPECT_TRUE(whole->unset_ranges.empty());
    const auto read = gltf::read_positions(whole->document, positions, gltf::BufferData(*whole));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, (std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
}

}  // namespace
}  // namespace kalvix
