/*
 * Checks how a glTF scene becomes a list of meshes: the order of the stack-based node walk and its
 * refusal of shared or cyclic nodes, the composed node matrices and the order their sums run in,
 * primitive modes and storage layouts, material colour and texture, the texture cache, and the
 * output budget. Most tests build a document with GltfBuilder inside a Scene, write it as a GLB
 * file to a temporary folder and read it back through read_gltf_meshes. The cache and budget tests
 * call import_gltf and walk_scene directly, so they can look into the cache or pass a budget. Each
 * mesh is recognised by the x coordinate of its first position, which the tests set as a marker.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "formats/gltf/gltf_scene.hpp"
#include "formats/importers.hpp"
#include "load/load_model.hpp"
#include "model/model.hpp"
#include "support/cancel_counter.hpp"
#include "support/gltf_builder.hpp"
#include "support/trs_by_hand.hpp"

namespace kalvix {
namespace {

using nlohmann::json;
using testing::GltfBuilder;
using TempDir = gltf_test::TempFolder;

// A document whose meshes, nodes and scenes the test adds, loaded from a GLB file.
struct Scene {
    // Holds the JSON document and its binary data; tests add accessors, meshes, nodes and scenes
    // to it before writing.
    GltfBuilder b;
    // load and walk both write model.glb here, and tests write files such as tex.png beside it so
    // that relative image URIs find them.
    TempDir dir;

    // A one-triangle mesh whose first corner is (marker, 0, 0).
    int triangle(float marker, json primitive_extra = json::object()) {
        // All three corners share x = marker, so markers() can tell triangles apart when no
        // transform moves x; with marker 3 the corners are (3,0,0), (3,1,0) and (3,0,1).
        json primitive = {{"attributes", {{"POSITION", b.positions({{marker, 0, 0}, {marker, 1, 0}, {marker, 0, 1}})}}}};
        // Extra keys such as mode or material are merged in, replacing any key of the same name.
        primitive.update(primitive_extra);
        return b.mesh(json::array({primitive}));
    }

    // Each call writes the document as it stands at that moment, so everything must be added
    // before loading.
    std::filesystem::path write(const std::string& name = "model.glb") { return dir.write(name, b.glb()); }

    // Keeps only the meshes of the full read and passes any error on, so tests can compare its
    // message.
    Result<std::vector<Mesh>> load() {
        auto read = read_gltf_meshes(write());
        if (!read) return std::unexpected(std::move(read.error()));
        return std::move(read->meshes);
    }

    // The walk with a cache the test can look into afterwards.
    Result<std::vector<Mesh>> walk(TextureCache& cache) {
        const auto path = write();
        // Imported without a route, so every byte of the binary chunk is in the buffer data.
        auto gltf = import_gltf(path);
        if (!gltf) return std::unexpected(gltf.error());
        // The caller's cache is replaced by one made for this path, and walk_scene fills it
        // through the reference, so its entries can be inspected afterwards.
        cache = TextureCache::for_model(path);
        return walk_scene(*gltf, cache);
    }
};

// at() throws on a mesh without positions instead of reading past the end.
std::vector<float> markers(const std::vector<Mesh>& meshes) {
    std::vector<float> out;
    for (const Mesh& m : meshes) out.push_back(m.positions.at(0)[0]);
    return out;
}

// The walk keeps an explicit stack: roots are pushed in order and the last one is popped first,
// and a popped node's children are pushed the same way. With roots a and b, b gives 2 first, then
// a gives 1, and a's children c and d give 4 before 3.
TEST(SceneWalk, NodeOrderIsLastRootAndLastChildFirst) {
    Scene s;
    const int c = s.b.node({{"mesh", s.triangle(3)}});
    const int d = s.b.node({{"mesh", s.triangle(4)}});
    const int a = s.b.node({{"mesh", s.triangle(1)}, {"children", {c, d}}});
    const int b = s.b.node({{"mesh", s.triangle(2)}});
    s.b.push("scenes", {{"nodes", {a, b}}});
    // A node outside the scene is never read, however broken its mesh.
    s.b.node({{"mesh", s.b.mesh(json::array({{{"attributes", json::object()}}}))}});
    const auto meshes = s.load();
    ASSERT_TRUE(meshes) << meshes.error().message;
    EXPECT_EQ(markers(*meshes), (std::vector<float>{2, 1, 4, 3}));
}

// push_children and push_roots ask about cancelling only before every N-th push, so a node with
// thousands of children costs few checks yet can still stop. With 3N + 1 = 12289 children the
// questions come before the 4096th, 8192nd and 12288th pushes: three asks.
TEST(SceneWalk, PuttingManyNodesOnTheStackAsksToStop) {
    constexpr std::size_t N = 4096;
    gltf::Node node;
    for (std::size_t i = 0; i < 3 * N + 1; ++i) node.children.push_back(i);
    // A plain translation, so each entry's parent_world can be compared exactly.
    const Mat4 world = compose_trs({1, 2, 3}, {0, 0, 0, 1}, {1, 1, 1});
    // Asked before every N-th push: all pushed, the last child on top with the node's world.
    testing::CancelCounter never;
    // The counter behind never.check() counts the questions and never asks to stop.
    CancelCountdown pushes(never.check(), N);
    std::vector<SceneStackEntry> stack;
    // Children go on in list order, so the last child sits on top and is popped first.
    ASSERT_TRUE(push_children(stack, node, world, pushes));
    ASSERT_EQ(stack.size(), 3 * N + 1);
    EXPECT_EQ(stack.back().node, 3 * N);
    EXPECT_EQ(stack.back().parent_world, world);
    EXPECT_EQ(never.asked, 3);
    // A yes stops at once, as roots or as children.
    for (const bool roots : {true, false}) {
        // As the asked count shows, the second question gets a yes: it comes before the 8192nd
        // push, so 8191 entries are left on the stack.
        testing::CancelCounter second{2};
        CancelCountdown stopping(second.check(), N);
        stack.clear();
        // push_roots stops at the same point on the same list; false means cancelled, with the
        // stack left partly filled.
        EXPECT_FALSE(roots ? push_roots(stack, node.children, stopping) : push_children(stack, node, world, stopping));
        EXPECT_EQ(stack.size(), 2 * N - 1) << roots;
        EXPECT_EQ(second.asked, 2) << roots;
    }
}

// A node's primitives are read in listed order before any of its children is popped, so the parent
// gives 5 and 6 and only then does the child give 9.
TEST(SceneWalk, PrimitivesOfANodeComeBeforeItsChildren) {
    Scene s;
    const int child = s.b.node({{"mesh", s.triangle(9)}});
    json prims = json::array();
    for (float m : {5.0f, 6.0f}) {
        prims.push_back({{"attributes", {{"POSITION", s.b.positions({{m, 0, 0}, {m, 1, 0}, {m, 0, 1}})}}}});
    }
    // Points are skipped without a position check.
    prims.insert(prims.begin() + 1, json{{"attributes", json::object()}, {"mode", 0}});
    // The mode 0 primitive sits between the two triangles and gives no mesh, so nothing appears
    // between 5 and 6.
    const int parent = s.b.node({{"mesh", s.b.mesh(prims)}, {"children", {child}}});
    s.b.push("scenes", {{"nodes", {parent}}});
    const auto meshes = s.load();
    ASSERT_TRUE(meshes) << meshes.error().message;
    EXPECT_EQ(markers(*meshes), (std::vector<float>{5, 6, 9}));
}

// Each node may be reached only once in the walk; a second visit, from a repeated root, a second
// parent or a loop, fails the whole load with one message, so no mesh is repeated and no cycle is
// walked again and again.
TEST(SceneWalk, NodeReachedTwiceFails) {
    struct Case {
        const char* what;
        std::vector<std::vector<int>> children;  // per node 0, 1, 2
        std::vector<int> roots;
    } cases[] = {
        {"root listed twice", {{}, {}, {}}, {0, 0}},
        {"child of two nodes", {{2}, {2}, {}}, {0, 1}},
        {"root and child", {{1}, {}, {}}, {0, 1}},
        {"own child", {{0}, {}, {}}, {0}},
        {"cycle below the root", {{1}, {2}, {1}}, {0}},
        {"listed twice by one parent", {{1, 1}, {}, {}}, {0}},
    };
    // With its own child, node 0 is refused the second time it comes up; in the cycle case, 1
    // leads to 2, which leads back to 1, and that second arrival at 1 is refused.
    for (const auto& c : cases) {
        Scene s;
        const int mesh = s.triangle(1);
        // Every node carries the same mesh, so a walk that visited a node twice without refusing
        // it would load and fail the ASSERT_FALSE.
        for (const auto& kids : c.children) s.b.node({{"mesh", mesh}, {"children", kids}});
        s.b.push("scenes", {{"nodes", c.roots}});
        const auto meshes = s.load();
        ASSERT_FALSE(meshes) << c.what;
        EXPECT_EQ(meshes.error().message, "The glTF scene has a cycle or a node with multiple parents.") << c.what;
    }
}

// A chain of 100000 nodes, each the only child of the one before, is walked with the explicit
// stack rather than by recursion. Each node adds 1 in x, so the leaf moves its first corner (1, 0,
// 0) to x = 1 + 100000 = 100001, which a float holds exactly.
TEST(SceneWalk, DeepChainNeedsNoCallStack) {
    Scene s;
    const int mesh = s.triangle(1);
    constexpr int DEPTH = 100000;
    for (int k = 0; k < DEPTH; ++k) {
        json n = {{"translation", {1, 0, 0}}};
        // Only the last node has the mesh; the others only move.
        if (k + 1 < DEPTH) n["children"] = {k + 1};
        else n["mesh"] = mesh;
        s.b.node(n);
    }
    s.b.push("scenes", {{"nodes", {0}}});
    const auto meshes = s.load();
    ASSERT_TRUE(meshes) << meshes.error().message;
    ASSERT_EQ(meshes->size(), 1u);
    EXPECT_EQ(meshes->at(0).positions[0][0], 1.0f + DEPTH);
}

// Without a scene key the first scene is used, and with one that scene is used. A document with no
// scenes fails even though one of its nodes has a mesh.
TEST(SceneWalk, SceneChoice) {
    const auto with_scenes = [](Scene& s, std::optional<int> chosen) {
        const int first = s.b.node({{"mesh", s.triangle(1)}});
        const int second = s.b.node({{"mesh", s.triangle(2)}});
        s.b.push("scenes", {{"nodes", {first}}});
        s.b.push("scenes", {{"nodes", {second}}});
        // The index is set as the top-level scene key, beside the scenes array.
        if (chosen) s.b.doc["scene"] = *chosen;
    };
    {
        Scene s;
        with_scenes(s, std::nullopt);
        const auto meshes = s.load();
        ASSERT_TRUE(meshes) << meshes.error().message;
        EXPECT_EQ(markers(*meshes), (std::vector<float>{1}));
    }
    {
        Scene s;
        with_scenes(s, 1);
        const auto meshes = s.load();
        ASSERT_TRUE(meshes) << meshes.error().message;
        EXPECT_EQ(markers(*meshes), (std::vector<float>{2}));
    }
    {
        Scene s;
        // No scene is pushed, so the node belongs to no scene.
        s.b.node({{"mesh", s.triangle(1)}});
        const auto meshes = s.load();
        ASSERT_FALSE(meshes);
        EXPECT_EQ(meshes.error().message, "The glTF file has no scene.");
    }
}

// Each case puts a child under a parent and checks where the child's first corner (0, 0, 0) lands,
// which is the translation of its composed world matrix.
TEST(SceneWalk, NodeTransforms) {
    struct Case {
        const char* what;
        json parent, child;
        Vec3 origin;  // where the child's (0, 0, 0) lands
    } cases[] = {
        {"translation under scale", {{"scale", {2, 2, 2}}}, {{"translation", {1, 2, 3}}}, {2, 4, 6}},
        {"parent matrix", {{"matrix", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1}}}, {{"translation", {1, 1, 1}}}, {6, 7, 8}},
        {"matrix wins over parts",
         {{"matrix", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}, {"translation", {9, 9, 9}}},
         json::object(),
         {0, 0, 0}},
        // (0, 0, 1, 1) turns x into (-1, 2, 0) when used as stored.
        {"unnormalised rotation", {{"rotation", {0, 0, 1, 1}}}, {{"translation", {1, 0, 0}}}, {-1, 2, 0}},
    };
    for (const auto& c : cases) {
        Scene s;
        json child = c.child;
        // The first corner is the origin, so its position equals the child's world translation.
        child["mesh"] = s.b.mesh(json::array({{{"attributes", {{"POSITION", s.b.positions({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})}}}}}));
        json parent = c.parent;
        // The child node is added before the parent so that the parent can list its index.
        parent["children"] = {s.b.node(child)};
        s.b.push("scenes", {{"nodes", {s.b.node(parent)}}});
        const auto meshes = s.load();
        ASSERT_TRUE(meshes) << c.what << ": " << meshes.error().message;
        EXPECT_EQ(meshes->at(0).positions[0], c.origin) << c.what;
    }
}

// A node's translation, rotation and scale compose the matrix as the file gives it, the diagonal
// summed as 1 - 2y² - 2z², bit for bit (the studio's rest pose uses the same matrix).
TEST(SceneWalk, NodeMatrixFollowsTheFileFormula) {
    // The walk's result is compared bit for bit, with no tolerance, against a matrix built by hand
    // with the same formula.
    Scene s;
    const Quat q = testing::SPLIT_ROTATION;
    // Unit axes as corners: with zero translation, each lands on one column of the rotation and
    // scale part.
    const int mesh = s.b.mesh(json::array({{{"attributes", {{"POSITION", s.b.positions({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}})}}}}}));
    s.b.push("scenes", {{"nodes", {s.b.node({{"rotation", {q[0], q[1], q[2], q[3]}}, {"scale", {2, 3, 4}}, {"mesh", mesh}})}}});
    const auto meshes = s.load();
    ASSERT_TRUE(meshes) << meshes.error().message;
    // Each unit axis lands on its column.
    const Mat4 m = testing::file_trs_by_hand({0, 0, 0}, q, {2, 3, 4});
    // m[c] is read as column c, so m[c][0..2] is where axis c lands.
    for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(meshes->at(0).positions[c], (Vec3{m[c][0], m[c][1], m[c][2]})) << c;
}

TEST(SceneWalk, SumsRunInTheWrittenOrder) {
    // Row 0 of both matrices adds x, y and z. Summed left to right, 1 + 1e8 rounds away the 1
    // before -1e8 cancels the rest; any other order keeps it.
    Scene s;
    // Stored column by column, the second and third columns (1,1,0,0) and (1,0,1,0) give row 0 the
    // coefficients 1, 1, 1, so x' = x + y + z.
    const json shear = {1, 0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1};
    // The leaf's first corner (1, 1e8, -1e8) goes through that row: 1 + 1e8 rounds to 1e8 in
    // float, and adding -1e8 then gives exactly 0.
    const int leaf = s.b.node(
        {{"mesh", s.b.mesh(json::array({{{"attributes", {{"POSITION", s.b.positions({{1, 1e8f, -1e8f}, {0, 0, 0}, {0, 1, 0}})}}}}}))}});
    const int mid = s.b.node({{"matrix", shear}, {"children", {leaf}}});
    // The child's translation column (1, 1e8, -1e8) goes through the parent's shear the same way.
    const int inner = s.b.node({{"translation", {1, 1e8f, -1e8f}}, {"mesh", s.triangle(0)}});
    const int outer = s.b.node({{"matrix", shear}, {"children", {inner}}});
    // The last root is popped first, so outer with inner gives meshes[0] and mid with leaf gives
    // meshes[1].
    s.b.push("scenes", {{"nodes", {mid, outer}}});
    const auto meshes = s.load();
    ASSERT_TRUE(meshes) << meshes.error().message;
    ASSERT_EQ(meshes->size(), 2u);
    EXPECT_EQ(meshes->at(0).positions[0][0], 0.0f);  // outer/inner: (0,0,0) lands on the translation
    EXPECT_EQ(meshes->at(1).positions[0][0], 0.0f);  // mid/leaf
}

// Mode 4 takes indices three at a time and drops what is left over. Mode 5 makes a triangle from
// each window of three, swapping the first two in every second triangle, and mode 6 pairs the
// first index with each next pair. Strip 0 1 2 3 4 thus gives (0,1,2), (2,1,3) and (2,3,4).
TEST(ReadPrimitive, ModesAndIndices) {
    struct Case {
        const char* what;
        int mode;
        std::optional<std::vector<std::uint32_t>> indices;
        std::vector<Triangle> triangles;
    } cases[] = {
        {"list ignores leftovers", 4, std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6}, {{0, 1, 2}, {3, 4, 5}}},
        {"strip", 5, std::vector<std::uint32_t>{0, 1, 2, 3, 4}, {{0, 1, 2}, {2, 1, 3}, {2, 3, 4}}},
        {"fan", 6, std::vector<std::uint32_t>{0, 1, 2, 3}, {{0, 1, 2}, {0, 2, 3}}},
        {"no indices: one per position", 4, std::nullopt, {{0, 1, 2}}},
        {"strip without indices", 5, std::nullopt, {{0, 1, 2}, {2, 1, 3}}},
        {"two indices make nothing", 4, std::vector<std::uint32_t>{0, 1}, {}},
        {"indices beyond the positions are kept", 4, std::vector<std::uint32_t>{0, 1, 99}, {{0, 1, 99}}},
    };
    for (const auto& c : cases) {
        GltfBuilder b;
        // With four positions and no indices, a list gives one triangle and drops the fourth
        // position, while a strip gives two.
        json primitive = {{"attributes", {{"POSITION", b.positions({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}})}}},
                          {"mode", c.mode}};
        if (c.indices) primitive["indices"] = b.indices(*c.indices);
        b.mesh(json::array({primitive}));
        // The bytes are read without walking a scene; the primitive is handed straight to
        // read_primitive.
        auto read = gltf::read_gltf_bytes(b.glb());
        ASSERT_TRUE(read) << c.what << ": " << read.error().message;
        // The blob is moved into the buffers, so read->blob is not used after this.
        auto buffers = load_buffers(read->document, std::move(read->blob), std::nullopt);
        ASSERT_TRUE(buffers) << c.what;
        TextureCache cache;
        // The identity matrix leaves positions as stored, so only the triangles differ from case
        // to case.
        const auto mesh = read_primitive(read->document, read->document.meshes[0].primitives[0], IDENTITY_MATRIX,
                                         *buffers, cache);
        ASSERT_TRUE(mesh) << c.what << ": " << mesh.error().message;
        // The outer result carries errors and the inner optional says whether a mesh came out;
        // every case here expects one, even the case with no triangles.
        ASSERT_TRUE(*mesh) << c.what;
        // In the index 99 case the triangle is kept as read, with no check against the four
        // positions.
        EXPECT_EQ((*mesh)->triangles, c.triangles) << c.what;
    }
}

// Each case stores the same square in a different way and must give the same two triangles and the
// same moved corners.
TEST(ReadPrimitive, EveryStorageLayoutReadsAlike) {
    // The same square stored packed, strided, as 8- and 16-bit indices and through sparse data.
    const std::vector<Vec3> corners{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const std::vector<Triangle> expected{{0, 1, 2}, {0, 2, 3}};
    const auto strided_positions = [&](GltfBuilder& b) {
        // Each corner gets a fourth float, -7, so a reader that ignored the 16-byte stride would
        // read -7 as a coordinate.
        std::vector<float> padded;
        for (const Vec3& c : corners) padded.insert(padded.end(), {c[0], c[1], c[2], -7.0f});
        const int view = b.view_of(padded);
        b.doc["bufferViews"][view]["byteStride"] = 16;
        return b.push("accessors", {{"bufferView", view}, {"componentType", 5126}, {"count", 4}, {"type", "VEC3"},
                                    {"min", {0, 0, 0}}, {"max", {1, 1, 0}}});
    };
    const auto sparse_indices = [](GltfBuilder& b) {
        // Main data 0 1 2 0 0 0, with the last three replaced by 0 2 3.
        const int main = b.indices({0, 1, 2, 0, 0, 0});
        const int at = b.view_of(std::vector<std::uint32_t>{4, 5});
        const int values = b.view_of(std::vector<std::uint32_t>{2, 3});
        // Sparse indices and values each have a view of their own, apart from the main data.
        b.doc["accessors"][main]["sparse"] = {{"count", 2},
                                              {"indices", {{"bufferView", at}, {"componentType", 5125}}},
                                              {"values", {{"bufferView", values}}}};
        return main;
    };
    struct Case {
        const char* what;
        std::function<int(GltfBuilder&)> positions, indices;
    } cases[] = {
        {"packed u32", [&](GltfBuilder& b) { return b.positions(corners); },
         [](GltfBuilder& b) { return b.indices({0, 1, 2, 0, 2, 3}); }},
        {"u16", [&](GltfBuilder& b) { return b.positions(corners); },
         [](GltfBuilder& b) { return b.indices16({0, 1, 2, 0, 2, 3}); }},
        {"u8", [&](GltfBuilder& b) { return b.positions(corners); },
         [](GltfBuilder& b) {
             // One byte for each of the six indices.
             const int view = b.view(std::vector<std::uint8_t>{0, 1, 2, 0, 2, 3});
             return b.push("accessors", {{"bufferView", view}, {"componentType", 5121}, {"count", 6}, {"type", "SCALAR"}});
         }},
        {"strided positions", strided_positions, [](GltfBuilder& b) { return b.indices({0, 1, 2, 0, 2, 3}); }},
        {"sparse indices", [&](GltfBuilder& b) { return b.positions(corners); }, sparse_indices},
    };
    for (const auto& c : cases) {
        Scene s;
        const int p = c.positions(s.b);
        const int i = c.indices(s.b);
        // Moved by (10, 0, 0) so that the positions go through the matrix on every path.
        s.b.push("scenes", {{"nodes", {s.b.node({{"translation", {10, 0, 0}},
                                                  {"mesh", s.b.mesh(json::array({{{"attributes", {{"POSITION", p}}}, {"indices", i}}}))}})}}});
        // Moved by 10 in x, corner (0,0,0) becomes (10,0,0), (1,1,0) becomes (11,1,0), and so on.
        const auto meshes = s.load();
        ASSERT_TRUE(meshes) << c.what << ": " << meshes.error().message;
        EXPECT_EQ(meshes->at(0).triangles, expected) << c.what;
        EXPECT_EQ(meshes->at(0).positions, (std::vector<Vec3>{{10, 0, 0}, {11, 0, 0}, {11, 1, 0}, {10, 1, 0}})) << c.what;
    }
}

// Large and tiny values pass through the identity matrix unchanged: EXPECT_EQ compares them
// exactly.
TEST(ReadPrimitive, IdentityKeepsStoredPositions) {
    GltfBuilder b;
    const std::vector<Vec3> stored{{1.25f, -7.5f, 3e20f}, {1e-30f, 0.1f, -0.3f}, {65504.0f, 2.0f, -1.0f}};
    b.mesh(json::array({{{"attributes", {{"POSITION", b.positions(stored)}}}}}));
    auto read = gltf::read_gltf_bytes(b.glb());
    ASSERT_TRUE(read) << read.error().message;
    const auto buffers = load_buffers(read->document, std::move(read->blob), std::nullopt);
    ASSERT_TRUE(buffers);
    TextureCache cache;
    const auto mesh =
        read_primitive(read->document, read->document.meshes[0].primitives[0], IDENTITY_MATRIX, *buffers, cache);
    // Both must hold: no error, and a mesh was made.
    ASSERT_TRUE(mesh && *mesh);
    EXPECT_EQ((*mesh)->positions, stored);
}

// Each case builds a fresh document with readable positions P and four broken accessors, then
// swaps the names in the primitive for the matching accessor. A strip is checked for positions
// like a list, while mode 0 points are skipped, as the child-order test shows.
TEST(ReadPrimitive, Failures) {
    struct Case {
        const char* what;
        json primitive;  // with "P" standing for a readable position accessor
        const char* message;
    } cases[] = {
        {"no POSITION", {{"attributes", json::object()}}, "A glTF primitive has no readable positions."},
        {"strip without POSITION", {{"attributes", json::object()}, {"mode", 5}}, "A glTF primitive has no readable positions."},
        {"POSITION without data",
         {{"attributes", {{"POSITION", "viewless"}}}},
         "A glTF primitive has no readable positions."},
        {"indices without data", {{"attributes", {{"POSITION", "P"}}}, {"indices", "viewless"}}, "A glTF primitive has unreadable indices."},
        {"indices past their view", {{"attributes", {{"POSITION", "P"}}}, {"indices", "long"}}, "A glTF primitive has unreadable indices."},
        {"positions past their view", {{"attributes", {{"POSITION", "long"}}}}, "A glTF primitive has no readable positions."},
    };
    for (const auto& c : cases) {
        Scene s;
        const int p = s.b.positions({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
        // Accessors without a bufferView have no data to read.
        const int viewless_vec3 = s.b.push("accessors", {{"componentType", 5126}, {"count", 3}, {"type", "VEC3"},
                                                         {"min", {0, 0, 0}}, {"max", {1, 1, 0}}});
        const int viewless_scalar = s.b.push("accessors", {{"componentType", 5125}, {"count", 3}, {"type", "SCALAR"}});
        // One element more than the view holds.
        const int long_vec3 = s.b.push("accessors", {{"bufferView", s.b.doc["accessors"][p]["bufferView"]}, {"componentType", 5126},
                                                     {"count", 4}, {"type", "VEC3"}, {"min", {0, 0, 0}}, {"max", {1, 1, 0}}});
        // A view of three 32-bit indices under an accessor that asks for four.
        const int long_scalar = s.b.push("accessors", {{"bufferView", s.b.view_of(std::vector<std::uint32_t>{0, 1, 2})},
                                                       {"componentType", 5125}, {"count", 4}, {"type", "SCALAR"}});
        json primitive = c.primitive;
        if (primitive["attributes"].contains("POSITION")) {
            const auto name = primitive["attributes"]["POSITION"];
            // Any name other than P or long maps to the viewless accessor.
            primitive["attributes"]["POSITION"] = name == "P" ? p : name == "long" ? long_vec3 : viewless_vec3;
        }
        // Only the name long picks long_scalar; any other name picks viewless_scalar.
        if (primitive.contains("indices")) primitive["indices"] = primitive["indices"] == "long" ? long_scalar : viewless_scalar;
        s.b.push("scenes", {{"nodes", {s.b.node({{"mesh", s.b.mesh(json::array({primitive}))}})}}});
        const auto meshes = s.load();
        ASSERT_FALSE(meshes) << c.what;
        EXPECT_EQ(meshes.error().message, c.message) << c.what;
    }
}

// ---------------------------------------------------------------- materials and textures

const std::vector<std::uint8_t> CHECKER_RGBA{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};

// A quad of four positions and four texture coordinates with the given material.
json textured_quad(GltfBuilder& b, int material, int texcoord_set = 0) {
    // Indices 0 1 2 0 2 3 split the quad into two triangles along the diagonal from corner 0 to
    // corner 2.
    json attributes = {{"POSITION", b.positions({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}})}};
    // texcoord_set picks the TEXCOORD_n name the coordinates are stored under.
    attributes["TEXCOORD_" + std::to_string(texcoord_set)] = b.uvs({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    return {{"attributes", attributes}, {"indices", b.indices({0, 1, 2, 0, 2, 3})}, {"material", material}};
}

// An image stored in the binary buffer, a texture naming it, and a material with that texture.
int material_with_view_image(GltfBuilder& b, const std::vector<std::uint8_t>& bytes, json texture = json::object(),
                             json factor = {1, 1, 1, 1}, const char* mime = "image/png") {
    // The image bytes go into a view of the binary buffer; mime is only declared, and the texture
    // test shows it does not choose the decoder.
    const int image = b.push("images", {{"bufferView", b.view(bytes)}, {"mimeType", mime}});
    texture["source"] = image;
    // texture may already name a sampler; source is added beside it.
    const int tex = b.push("textures", texture);
    return b.push("materials", {{"pbrMetallicRoughness", {{"baseColorFactor", factor}, {"baseColorTexture", {{"index", tex}}}}}});
}

// One node in a new scene, holding one mesh made of the given primitives.
void add_scene_of(Scene& s, const json& primitives) {
    s.b.push("scenes", {{"nodes", {s.b.node({{"mesh", s.b.mesh(primitives)}})}}});
}

// Colour comes from the first three factor components, with alpha dropped: 0.5 becomes 0.7353569,
// 2.0 and -1.0 end at 0.99999994 and 0, and a material without a factor or a primitive without a
// material gives 0.99999994 in every channel.
TEST(MeshColor, FromTheBaseColourFactor) {
    Scene s;
    const int half = s.b.push("materials", {{"pbrMetallicRoughness", {{"baseColorFactor", {0.5, 0.002, 1.0, 0.25}}}}});
    const int wild = s.b.push("materials", {{"pbrMetallicRoughness", {{"baseColorFactor", {2.0, -1.0, 0.2, 1.0}}}}});
    const int none = s.b.push("materials", json::object());
    json primitives = json::array();
    // -1 means no material key at all.
    for (int material : {half, wild, none, -1}) {
        json p = {{"attributes", {{"POSITION", s.b.positions({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})}}}};
        if (material >= 0) p["material"] = material;
        primitives.push_back(p);
    }
    add_scene_of(s, primitives);
    const auto meshes = s.load();
    ASSERT_TRUE(meshes) << meshes.error().message;
    ASSERT_EQ(meshes->size(), 4u);
    const Vec3 expected[] = {{0.7353569f, 0.02584f, 0.99999994f},
                             {0.99999994f, 0.0f, 0.4845292f},
                             {0.99999994f, 0.99999994f, 0.99999994f},
                             {0.99999994f, 0.99999994f, 0.99999994f}};
    for (std::size_t m = 0; m < 4; ++m) {
        // EXPECT_FLOAT_EQ allows a few units in the last place, unlike the exact checks elsewhere
        // in this file.
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(meshes->at(m).color[k], expected[m][k]) << m << " " << k;
        EXPECT_FALSE(meshes->at(m).texture) << m;
    }
}

// The texture keeps the raw factor while the mesh colour holds its converted value. The cases show
// the sampler mapping: no sampler or an empty one gives wrap 3 on both axes and no nearest
// filtering, and either a nearest mag filter or the 9986 min filter sets nearest.
TEST(MeshTexture, BuiltFromTheMaterialAndSampler) {
    struct Case {
        const char* what;
        json sampler;  // null: the texture names none
        bool nearest;
        std::uint8_t wrap_s, wrap_t;
    } cases[] = {
        {"no sampler", nullptr, false, 3, 3},
        {"empty sampler", json::object(), false, 3, 3},
        {"mipmap linear min", {{"minFilter", 9985}, {"wrapS", 33071}, {"wrapT", 33648}}, false, 1, 2},
        {"nearest-mipmap min", {{"minFilter", 9986}, {"wrapS", 10497}, {"wrapT", 33071}}, true, 3, 1},
        {"nearest mag", {{"magFilter", 9728}, {"minFilter", 9729}}, true, 3, 3},
    };
    for (const auto& c : cases) {
        Scene s;
        json texture = json::object();
        // A null sampler adds no sampler key, so the texture names none.
        if (!c.sampler.is_null()) texture["sampler"] = s.b.push("samplers", c.sampler);
        const auto png = testing::rgba_png(2, 2, CHECKER_RGBA);
        // A PNG declared as JPEG is still a PNG.
        const int material = material_with_view_image(s.b, png, texture, {2.0, -1.0, 0.2, 0.5}, "image/jpeg");
        add_scene_of(s, json::array({textured_quad(s.b, material)}));
        const auto meshes = s.load();
        ASSERT_TRUE(meshes) << c.what << ": " << meshes.error().message;
        const Mesh& mesh = meshes->at(0);
        ASSERT_TRUE(mesh.texture) << c.what;
        const MeshTexture& t = *mesh.texture;
        EXPECT_EQ(t.uvs, (std::vector<Vec2>{{0, 0}, {1, 0}, {1, 1}, {0, 1}})) << c.what;
        // The factor's alpha is dropped, and -1 and 2 stay as they are here, unlike in the colour.
        EXPECT_EQ(t.factor, (Vec3{2.0f, -1.0f, 0.2f})) << c.what;
        EXPECT_EQ(t.nearest, c.nearest) << c.what;
        EXPECT_EQ(t.wrap_s, c.wrap_s) << c.what;
        EXPECT_EQ(t.wrap_t, c.wrap_t) << c.what;
        ASSERT_TRUE(t.image) << c.what;
        // Width 2 and the exact RGBA bytes show the PNG was decoded whole, including the
        // half-transparent last pixel.
        EXPECT_EQ(t.image->width, 2u);
        EXPECT_EQ(t.image->rgba, CHECKER_RGBA);
        EXPECT_EQ(mesh.color[1], 0.0f) << "the colour is kept beside the texture";
    }
}

// Each case gives a material with a 0.5 factor and a texture that cannot be used. The mesh still
// loads, with no texture and the colour a plain 0.5 factor gives.
TEST(MeshTexture, UnusableTexturesLeaveTheColour) {
    const auto png = testing::rgba_png(2, 2, CHECKER_RGBA);
    // The bytes start with the GIF signature, a format that yields no texture here.
    const std::vector<std::uint8_t> gif{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';'};
    struct Case {
        const char* what;
        std::function<json(GltfBuilder&)> primitive;
    } cases[] = {
        {"texCoord 1 with only TEXCOORD_0",
         [&](GltfBuilder& b) {
             const int m = material_with_view_image(b, png, json::object(), {0.5, 0.5, 0.5, 1});
             // The material asks for set 1, but the quad has only TEXCOORD_0.
             b.doc["materials"][m]["pbrMetallicRoughness"]["baseColorTexture"]["texCoord"] = 1;
             return textured_quad(b, m, 0);
         }},
        {"three coordinates for four positions",
         [&](GltfBuilder& b) {
             json p = textured_quad(b, material_with_view_image(b, png, json::object(), {0.5, 0.5, 0.5, 1}));
             // The coordinate count must match the four positions.
             p["attributes"]["TEXCOORD_0"] = b.uvs({{0, 0}, {1, 0}, {1, 1}});
             return p;
         }},
        {"non-finite coordinate",
         [&](GltfBuilder& b) {
             json p = textured_quad(b, material_with_view_image(b, png, json::object(), {0.5, 0.5, 0.5, 1}));
             // One infinite coordinate makes the whole set unusable.
             p["attributes"]["TEXCOORD_0"] = b.uvs({{0, 0}, {1, 0}, {std::numeric_limits<float>::infinity(), 1}, {0, 1}});
             return p;
         }},
        {"GIF image", [&](GltfBuilder& b) { return textured_quad(b, material_with_view_image(b, gif, json::object(), {0.5, 0.5, 0.5, 1})); }},
        {"missing image file",
         [&](GltfBuilder& b) {
             // No file of this name is written into the folder.
             const int image = b.push("images", {{"uri", "missing.png"}});
             const int tex = b.push("textures", {{"source", image}});
             const int m = b.push("materials", {{"pbrMetallicRoughness", {{"baseColorFactor", {0.5, 0.5, 0.5, 1}}, {"baseColorTexture", {{"index", tex}}}}}});
             return textured_quad(b, m);
         }},
        {"image outside the document's folder",
         [&](GltfBuilder& b) {
             // The path leads out of the model's folder, and no texture results.
             const int image = b.push("images", {{"uri", "../tex.png"}});
             const int tex = b.push("textures", {{"source", image}});
             const int m = b.push("materials", {{"pbrMetallicRoughness", {{"baseColorFactor", {0.5, 0.5, 0.5, 1}}, {"baseColorTexture", {{"index", tex}}}}}});
             return textured_quad(b, m);
         }},
    };
    for (const auto& c : cases) {
        Scene s;
        add_scene_of(s, json::array({c.primitive(s.b)}));
        const auto meshes = s.load();
        ASSERT_TRUE(meshes) << c.what << ": " << meshes.error().message;
        EXPECT_FALSE(meshes->at(0).texture) << c.what;
        // 0.7353569 is what the 0.5 factor gives, as in the colour test.
        EXPECT_FLOAT_EQ(meshes->at(0).color[0], 0.7353569f) << c.what;
    }
}

// The cache is keyed by where an image comes from: a URI as written, or the buffer bytes a view
// covers. Sharing therefore follows the spelling, not the file on disk, and a failed decode is
// stored as well, so it is tried only once.
TEST(TextureCache, OneDecodePerImageSource) {
    const auto png = testing::rgba_png(2, 2, CHECKER_RGBA);
    const auto uri_material = [](GltfBuilder& b, const char* uri) {
        const int image = b.push("images", {{"uri", uri}});
        const int tex = b.push("textures", {{"source", image}});
        return b.push("materials", {{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", tex}}}}}});
    };
    {
        // Ten primitives naming one URI share one image.
        Scene s;
        // Written beside model.glb so that the relative URI finds it.
        s.dir.write("tex.png", png);
        const int m = uri_material(s.b, "tex.png");
        json prims = json::array();
        for (int k = 0; k < 10; ++k) prims.push_back(textured_quad(s.b, m));
        add_scene_of(s, prims);
        TextureCache cache;
        const auto meshes = s.walk(cache);
        ASSERT_TRUE(meshes) << meshes.error().message;
        ASSERT_EQ(meshes->size(), 10u);
        // One entry for ten primitives: the image was decoded once.
        EXPECT_EQ(cache.entries.size(), 1u);
        for (const Mesh& m : *meshes) {
            ASSERT_TRUE(m.texture);
            // Pointer equality: every mesh holds the one decoded image.
            EXPECT_EQ(m.texture->image, meshes->at(0).texture->image);
        }
    }
    {
        // Two spellings of one file are two images.
        Scene s;
        s.dir.write("tex.png", png);
        add_scene_of(s, json::array({textured_quad(s.b, uri_material(s.b, "tex.png")),
                                     textured_quad(s.b, uri_material(s.b, "./tex.png"))}));
        TextureCache cache;
        const auto meshes = s.walk(cache);
        ASSERT_TRUE(meshes) << meshes.error().message;
        EXPECT_EQ(cache.entries.size(), 2u);
        ASSERT_TRUE(meshes->at(0).texture && meshes->at(1).texture);
        EXPECT_NE(meshes->at(0).texture->image, meshes->at(1).texture->image);
        // Different objects with equal pixels: the file was decoded twice.
        EXPECT_EQ(meshes->at(0).texture->image->rgba, meshes->at(1).texture->image->rgba);
    }
    {
        // Two views over the same bytes are one image.
        Scene s;
        const int first = material_with_view_image(s.b, png);
        // The PNG's view is the first view made in this document, so copying view 0 gives a second
        // view over the same bytes.
        s.b.push("bufferViews", s.b.doc["bufferViews"][0]);
        const int image = s.b.push("images", {{"bufferView", 1}});
        const int tex = s.b.push("textures", {{"source", image}});
        const int second = s.b.push("materials", {{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", tex}}}}}});
        add_scene_of(s, json::array({textured_quad(s.b, first), textured_quad(s.b, second)}));
        TextureCache cache;
        const auto meshes = s.walk(cache);
        ASSERT_TRUE(meshes) << meshes.error().message;
        EXPECT_EQ(cache.entries.size(), 1u);
        ASSERT_TRUE(meshes->at(0).texture && meshes->at(1).texture);
        EXPECT_EQ(meshes->at(0).texture->image, meshes->at(1).texture->image);
    }
    {
        // A broken image is recorded once, as nothing, and both meshes go untextured.
        Scene s;
        auto broken = png;
        // Dropping the last 16 bytes leaves a PNG that fails to decode.
        broken.resize(broken.size() - 16);
        const int m = material_with_view_image(s.b, broken);
        add_scene_of(s, json::array({textured_quad(s.b, m), textured_quad(s.b, m)}));
        TextureCache cache;
        const auto meshes = s.walk(cache);
        ASSERT_TRUE(meshes) << meshes.error().message;
        ASSERT_EQ(cache.entries.size(), 1u);
        // The failure is stored as a null image, so the second mesh does not decode it again.
        EXPECT_EQ(cache.entries.begin()->second, nullptr);
        EXPECT_FALSE(meshes->at(0).texture);
        EXPECT_FALSE(meshes->at(1).texture);
    }
    {
        // An image behind unusable coordinates is never looked at.
        Scene s;
        json p = textured_quad(s.b, material_with_view_image(s.b, png));
        // A single coordinate for four positions; the cache stays empty, so the coordinates are
        // checked before the image is fetched.
        p["attributes"]["TEXCOORD_0"] = s.b.uvs({{0, 0}});
        add_scene_of(s, json::array({p}));
        TextureCache cache;
        const auto meshes = s.walk(cache);
        ASSERT_TRUE(meshes) << meshes.error().message;
        EXPECT_TRUE(cache.entries.empty());
    }
}

// load_model on a name with an upper-case .GLB extension: the meshes come back normalised, the two
// quads share one image, and use_count 2 shows that only their two textures still hold it after
// loading.
TEST(LoadModel, TexturedGlbEndToEnd) {
    Scene s;
    const int m = material_with_view_image(s.b, testing::rgba_png(2, 2, CHECKER_RGBA));
    add_scene_of(s, json::array({textured_quad(s.b, m), textured_quad(s.b, m)}));
    const auto model = load_model(s.write("Quad.GLB"));
    ASSERT_TRUE(model) << model.error().message;
    EXPECT_EQ(model->yaw_offset, 3.1415927f);
    ASSERT_EQ(model->meshes.size(), 2u);
    ASSERT_TRUE(model->meshes[0].texture && model->meshes[1].texture);
    EXPECT_EQ(model->meshes[0].texture->image, model->meshes[1].texture->image);
    EXPECT_EQ(model->meshes[0].texture->image.use_count(), 2);
    // The unit quad ends centred on the origin with each corner at distance 1 from it: h² + h² = 1
    // for h = 0.70710677.
    const float h = 0.70710677f;
    EXPECT_EQ(model->meshes[0].positions, (std::vector<Vec3>{{-h, -h, 0}, {h, -h, 0}, {h, h, 0}, {-h, h, 0}}));
}

// Mode 1 gives no triangles, and a list of two indices gives none either, so the model has no
// surface to draw.
TEST(LoadModel, GltfWithoutDrawableTriangles) {
    Scene s;
    json prims = json::array();
    prims.push_back({{"attributes", {{"POSITION", s.b.positions({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})}}}, {"mode", 1}});
    prims.push_back({{"attributes", {{"POSITION", s.b.positions({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})}}}, {"indices", s.b.indices({0, 1})}});
    add_scene_of(s, prims);
    // Named .gltf although the bytes are GLB; loading still gets as far as the surface check.
    const auto model = load_model(s.write("lines.gltf"));
    ASSERT_FALSE(model);
    EXPECT_EQ(model.error().message, "The model has no drawable surface.");
}

// ---------------------------------------------------------------- output budget

enum class Fault { None, First, Last };

// A scene that names one textured quad 25 times: from 25 primitives of one mesh, or from one
// primitive of a mesh that 25 nodes instance; perhaps with a primitive with unreadable indices
// first or last in the mesh. The walk with the given budget.
Result<std::vector<Mesh>> walk_repeated_quad(bool by_nodes, std::uint64_t budget, Fault fault = Fault::None) {
    // Every copy reuses the same accessors and material, so the cost comes from the output and not
    // the file: 25 uses of one accessor are charged 25 times.
    Scene s;
    const json quad = textured_quad(s.b, material_with_view_image(s.b, testing::rgba_png(2, 2, CHECKER_RGBA)));
    json primitives = json::array();
    for (int k = 0; k < (by_nodes ? 1 : 25); ++k) primitives.push_back(quad);
    // Indices without a view: the broken primitive reads its positions, then fails on the indices.
    const int viewless = s.b.push("accessors", {{"componentType", 5125}, {"count", 3}, {"type", "SCALAR"}});
    // It shares the quad's position accessor, so it costs a mesh record and four positions.
    json broken = {{"attributes", {{"POSITION", quad["attributes"]["POSITION"]}}}, {"indices", viewless}};
    if (fault == Fault::First) primitives.insert(primitives.begin(), broken);
    if (fault == Fault::Last) primitives.push_back(broken);
    const int mesh = s.b.mesh(primitives);
    json roots = json::array();
    // Every root names the same mesh, so with by_nodes the mesh is instanced 25 times.
    for (int k = 0; k < (by_nodes ? 25 : 1); ++k) roots.push_back(s.b.node({{"mesh", mesh}}));
    s.b.push("scenes", {{"nodes", roots}});
    const auto path = s.write();
    auto gltf = import_gltf(path);
    if (!gltf) return std::unexpected(gltf.error());
    TextureCache cache = TextureCache::for_model(path);
    // walk_scene is given the budget directly here.
    return walk_scene(*gltf, cache, budget);
}

// One mesh record, four positions, two triangles and four texture coordinates.
constexpr std::uint64_t QUAD_BYTES = sizeof(Mesh) + 4 * sizeof(Vec3) + 2 * sizeof(Triangle) + 4 * sizeof(Vec2);
// The primitive with unreadable indices: a mesh record and its four positions.
constexpr std::uint64_t BROKEN_BYTES = sizeof(Mesh) + 4 * sizeof(Vec3);
// The message given when the budget runs out.
constexpr const char* OUT_OF_MEMORY = "There is not enough memory to read the glTF file.";

// 25 quads cost exactly 25 * QUAD_BYTES, so that budget passes and one byte less fails, whether
// the copies are primitives or node instances.
TEST(SceneWalk, OutputBudgetCountsEveryUseOfOneAccessor) {
    for (const bool by_nodes : {false, true}) {
        const auto within = walk_repeated_quad(by_nodes, 25 * QUAD_BYTES);
        ASSERT_TRUE(within) << by_nodes << ": " << within.error().message;
        ASSERT_EQ(within->size(), 25u);
        // The last quad still has its texture, whose coordinates fall within the counted bytes.
        EXPECT_TRUE(within->back().texture);
        const auto over = walk_repeated_quad(by_nodes, 25 * QUAD_BYTES - 1);
        ASSERT_FALSE(over) << by_nodes;
        EXPECT_EQ(over.error().message, OUT_OF_MEMORY);
    }
    // The budget used by default is 4 GiB: 4 shifted left by 30.
    EXPECT_EQ(MESH_OUTPUT_BUDGET, std::uint64_t{4} << 30);
}

// Costs are charged as meshes are made, in walk order. With the fault first, BROKEN_BYTES is
// enough to reach it, and one byte less runs out on its positions; with the fault last, two quads'
// worth runs out at the third quad, long before the fault.
TEST(SceneWalk, OverBudgetFailsWhereTheBudgetRunsOut) {
    // Whichever comes first in the walk: the fault of a primitive, or the budget running out.
    struct Case {
        bool by_nodes;
        Fault fault;
        std::uint64_t budget;
        const char* message;
    } cases[] = {
        {false, Fault::First, 25 * QUAD_BYTES + BROKEN_BYTES, "A glTF primitive has unreadable indices."},
        {false, Fault::First, BROKEN_BYTES + 2 * QUAD_BYTES, "A glTF primitive has unreadable indices."},
        {false, Fault::First, BROKEN_BYTES, "A glTF primitive has unreadable indices."},
        {false, Fault::First, BROKEN_BYTES - 1, OUT_OF_MEMORY},
        {false, Fault::Last, 2 * QUAD_BYTES, OUT_OF_MEMORY},
        {false, Fault::Last, 25 * QUAD_BYTES + BROKEN_BYTES, "A glTF primitive has unreadable indices."},
        // Instanced, the fault comes with the first node.
        {true, Fault::Last, QUAD_BYTES + BROKEN_BYTES, "A glTF primitive has unreadable indices."},
        {true, Fault::Last, QUAD_BYTES + BROKEN_BYTES - 1, OUT_OF_MEMORY},
        {true, Fault::First, 3 * QUAD_BYTES, "A glTF primitive has unreadable indices."},
    };
    // Instanced, each node walks the mesh's primitives in turn, so a broken last primitive comes
    // right after the first quad: QUAD_BYTES + BROKEN_BYTES reaches it and one byte less does not.
    // With the fault first, 3 * QUAD_BYTES covers the broken primitive at once.
    for (const Case& c : cases) {
        const auto walked = walk_repeated_quad(c.by_nodes, c.budget, c.fault);
        ASSERT_FALSE(walked) << c.by_nodes << " " << c.budget;
        EXPECT_EQ(walked.error().message, c.message) << c.by_nodes << " " << c.budget;
    }
}

}  // namespace
}  // namespace kalvix
