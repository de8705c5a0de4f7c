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

#include "formats/gltf/gltf_document.hpp"
#include "formats/gltf/gltf_prepared.hpp"
#include "formats/gltf/gltf_scene.hpp"
#include "model/load_model.hpp"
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

}  // namespace
}  // namespace kalvix
