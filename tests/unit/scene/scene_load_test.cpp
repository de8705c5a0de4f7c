/*
 * Tests how a scene is loaded from glTF or GLB files and from the static formats that load_model
 * reads. SceneFile grows a glTF document through GltfBuilder, writes it as a GLB file in a
 * temporary folder and opens it, so each test builds its own file. The tests cover routing by file
 * extension, the fallback to load_model, matrix decomposition, node records and traversal order,
 * and the fixed order of load errors. They also cover skin and clip data, animation data that
 * shares bytes with geometry, the stored fixture files, and the output byte budget.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "formats/gltf/gltf_json.hpp"
#include "load/load_model.hpp"
#include "scene/studio_scene.hpp"
#include "scene/studio_scene_internal.hpp"
#include "support/scene_fixtures.hpp"
#include "support/trs_by_hand.hpp"

namespace kalvix {
namespace {

using nlohmann::json;
using testing::GltfBuilder;
namespace fs = std::filesystem;

// Plants non-finite values in positions, inverse bind matrices, weights and cubic-spline tangents.
constexpr float INF = std::numeric_limits<float>::infinity();

// A glTF document that a test grows, written as a GLB file and opened as a scene.
struct SceneFile {
    // Holds the JSON document (b.doc) and its binary data; its adders return the index of the new
    // entry, which later entries refer to.
    GltfBuilder b;
    // Folder the GLB is written into by write().
    gltf_test::TempFolder dir;

    // Adds a new positions accessor and a new mesh with one primitive that has positions but no
    // indices, and returns the mesh index; each call adds fresh entries.
    int triangle() {
        return b.mesh(json::array({{{"attributes", {{"POSITION", b.positions({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})}}}}}));
    }

    // A triangle primitive with JOINTS_0 (u16) and WEIGHTS_0 for its three corners.
    int skinned_triangle(const std::vector<std::array<std::uint16_t, 4>>& joints,
                         const std::vector<std::array<float, 4>>& weights) {
        // Each skin attribute is added only when its list is non-empty, so an empty list leaves
        // the key out; the "no JOINTS_0" and "no WEIGHTS_0" cases rely on this.
        json attributes = {{"POSITION", b.positions({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})}};
        if (!joints.empty()) attributes["JOINTS_0"] = testing::joints_u16_accessor(b, joints);
        if (!weights.empty()) attributes["WEIGHTS_0"] = testing::vec4_accessor(b, weights);
        return b.mesh(json::array({{{"attributes", attributes}}}));
    }

    // Node 0 holding a skinned triangle with skin 0 over node 1 (and node 2 when two joints).
    void skinned(const std::vector<std::array<std::uint16_t, 4>>& joints,
                 const std::vector<std::array<float, 4>>& weights, int joint_count = 1) {
        // In a fresh file this is node 0 and the skin is skin 0, because nothing was pushed
        // before.
        b.node({{"mesh", skinned_triangle(joints, weights)}, {"skin", 0}});
        json joint_nodes = json::array();
        // Empty joint nodes follow node 0, so in a fresh file they get indices 1 up to
        // joint_count.
        for (int j = 0; j < joint_count; ++j) joint_nodes.push_back(b.node(json::object()));
        b.push("skins", {{"joints", joint_nodes}});
        // Replaces any scenes with one scene rooted at node 0 alone, so the joint nodes stay
        // outside the scene.
        b.doc["scenes"] = {{{"nodes", {0}}}};
    }

    // Node 0 with a triangle, in the scene, and one animation channel on it.
    void animated(const char* path, const std::vector<float>& times, int output, const char* interpolation = "LINEAR") {
        // Node 0 is the animated node; the caller supplies the output accessor, so a test can make
        // the values malformed.
        b.node({{"mesh", triangle()}});
        b.doc["scenes"] = {{{"nodes", {0}}}};
        // Key times go into a new scalar accessor that the sampler reads as its input.
        const int input = testing::scalar_accessor(b, times);
        b.push("animations", {{"samplers", {testing::sampler_json(input, output, interpolation)}},
                              {"channels", {testing::channel_json(0, 0, path)}}});
    }

    // Serialises the document as it stands now, so a test can change b.doc and write again.
    fs::path write(const std::string& name = "scene.glb") { return dir.write(name, b.glb()); }
    // Writes first and then loads, so every call sees the latest document.
    Result<StudioScene> load(const std::string& name = "scene.glb") { return StudioScene::load(write(name)); }
};

// Maps success to "(loaded)" so that both success and failure can be checked with one string
// comparison.
std::string message_of(const Result<StudioScene>& scene) { return scene ? "(loaded)" : scene.error().message; }

// Compares one Vec4, such as a matrix column, component by component and names the component in
// the failure.
void expect_near(const Vec4& got, const Vec4& want, float tolerance, const std::string& what) {
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << what << " component " << i;
}

// The same animated-cube GLB bytes load as glTF under upper-case and mixed-case extensions,
// including ".GlTf", so the extension match ignores case and a .gltf name still accepts GLB bytes.
TEST(SceneLoad, RouteByExtension) {
    const ByteList cube = testing::animated_cube_glb();
    gltf_test::TempFolder dir;
    for (const char* name : {"Robot.GLB", "robot.GlTf"}) {
        const auto scene = StudioScene::load(dir.write(name, cube));
        ASSERT_TRUE(scene) << name << ": " << scene.error().message;
        // The animated cube has four clips, and glTF models get GLTF_YAW_OFFSET.
        EXPECT_EQ(scene->clips.size(), 4u) << name;
        EXPECT_EQ(scene->model.yaw_offset, GLTF_YAW_OFFSET) << name;
    }
    // Everything else is load_model's, with its message; its content is never looked at.
    std::vector<std::string> others{"robot.glb2", "robot", ".glb"};
#if !defined(_WIN32)
    // File names are bytes here; an extension that is not UTF-8 is not glTF's either.
    others.push_back("robot.\xff\xfe");
#endif
    // Names with no extension, an empty stem (".glb") or a longer extension (".glb2") fall through
    // to load_model, which rejects them with its own message even though the bytes are a valid
    // GLB.
    for (const std::string& name : others) {
        const auto scene = StudioScene::load(dir.write(name, cube));
        EXPECT_EQ(message_of(scene), "Choose a GLB, glTF, OBJ, or STL file.") << name;
    }
}

// STL and OBJ files give the same meshes as load_model, with every animation table empty.
TEST(SceneLoad, OtherFormatsGiveTheStaticModelOfLoadModel) {
    gltf_test::TempFolder dir;
    // ASCII STL with one facet.
    const std::string stl = "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 2 0 0\nvertex 0 4 0\n"
                            "endloop\nendfacet\nendsolid t\n";
    const std::string obj = "v 0 0 0\nv 1 0 0\nv 0 3 1\nf 1 2 3\n";
    for (const auto& [name, text] : {std::pair{"tri.stl", stl}, std::pair{"tri.obj", obj}}) {
        const fs::path path = dir.write(name, gltf_test::bytes_of(text));
        // load_model is run directly to give the reference model.
        const auto model = load_model(path);
        ASSERT_TRUE(model) << model.error().message;
        auto scene = StudioScene::load(path);
        ASSERT_TRUE(scene) << scene.error().message;
        ASSERT_EQ(scene->model.meshes.size(), model->meshes.size());
        EXPECT_EQ(scene->model.meshes[0].positions, model->meshes[0].positions) << name;
        EXPECT_EQ(scene->model.meshes[0].triangles, model->meshes[0].triangles) << name;
        EXPECT_EQ(scene->model.yaw_offset, model->yaw_offset);
        EXPECT_TRUE(scene->clips.empty() && scene->nodes.empty() && scene->order.empty() && scene->bindings.empty() &&
                    scene->skins.empty() && scene->world.empty());
        // A static scene gets a rest centre at the origin and a rest radius of 1.
        EXPECT_EQ(scene->rest_center, (std::array<double, 3>{0, 0, 0}));
        EXPECT_EQ(scene->rest_radius, 1.0);
        // Posing a static scene changes nothing; it has no clip.
        EXPECT_TRUE(scene->rest_pose());
        EXPECT_EQ(scene->model.meshes[0].positions, model->meshes[0].positions);
        // Clip 0 does not exist because the clip list is empty, so evaluate fails with the index
        // message.
        EXPECT_EQ(scene->evaluate(0, 0.0f).error().message, "Animation index is out of range.");
    }
    // A file that does not exist gives an error rather than an empty scene.
    EXPECT_FALSE(StudioScene::load(dir.path() / "missing.stl"));
}

// decompose_matrix splits a column-major Mat4 (m[3] is the translation column) into translation,
// per-axis scale and an x, y, z, w quaternion.
TEST(SceneLoad, MatrixDecomposition) {
    // Angle 0.3 about z. The quaternion uses half the angle, so the expected value is (0, 0, sin
    // 0.15, cos 0.15), and the column lengths give the scale 2, 3, 4.
    const float c = std::cos(0.3f), s = std::sin(0.3f);
    struct Case {
        const char* what;
        Mat4 m;
        Vec3 scale;
        Quat rotation;
    } cases[] = {
        {"translation only", {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {4, 5, 6, 1}}}, {1, 1, 1}, {0, 0, 0, 1}},
        {"scaled turn about z", {{{2 * c, 2 * s, 0, 0}, {-3 * s, 3 * c, 0, 0}, {0, 0, 4, 0}, {0, 0, 0, 1}}},
         {2, 3, 4}, {0, 0, std::sin(0.15f), std::cos(0.15f)}},
        // The mirror is carried by z, whatever axis the file flipped.
        {"mirrored z", {{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, -2, 0}, {0, 0, 0, 1}}}, {2, 2, -2}, {0, 0, 0, 1}},
        {"mirrored x", {{{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}, {1, 1, -1}, {0, 1, 0, 0}},
        // Half turn about x: trace -1, from the largest diagonal element.
        {"half turn", {{{1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}}}, {1, 1, 1}, {1, 0, 0, 0}},
        {"zero column", {{{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}, {0, 1, 1}, {0, 0, 0, 1}},
    };
    // For "mirrored x", the scale comes out as (1, 1, −1), which leaves the columns (−1,0,0),
    // (0,1,0), (0,0,−1). That is a half turn about y, so the quaternion is (0, 1, 0, 0).
    for (const auto& k : cases) {
        const NodeTrs parts = decompose_matrix(k.m);
        // Translation is read straight from column 3.
        EXPECT_EQ(parts.translation, (Vec3{k.m[3][0], k.m[3][1], k.m[3][2]})) << k.what;
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(parts.scale[a], k.scale[a], 1e-6f) << k.what << " scale " << a;
        // q and -q are one rotation.
        const float sign = parts.rotation[0] * k.rotation[0] + parts.rotation[1] * k.rotation[1] +
                                       parts.rotation[2] * k.rotation[2] + parts.rotation[3] * k.rotation[3] < 0
                               ? -1.0f
                               : 1.0f;
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(sign * parts.rotation[i], k.rotation[i], 1e-6f) << k.what << " rotation " << i;
        // The round trip is checked only for cases with a non-zero x scale; the zero-column case
        // checks only its parts.
        if (k.scale[0] == 0) continue;
        // The parts give the matrix back.
        const Mat4 again = testing::file_trs_by_hand(parts.translation, parts.rotation, parts.scale);
        for (int col = 0; col < 4; ++col) expect_near(again[col], k.m[col], 1e-6f, k.what);
    }
}

// Node records keep each node's rest parts and matrix, and the traversal order covers every node
// in the file, including nodes outside the scene, with each parent before its children.
TEST(SceneLoad, NodeRecordsAndTraversalOrder) {
    SceneFile f;
    // The mesh is created before any node, so it is mesh 0.
    const int mesh = f.triangle();
    // 0: matrix root with children 2, 3; 1: TRS root; 2, 3: leaves; 4: outside the scene.
    f.b.node({{"matrix", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 7, 8, 9, 1}}, {"children", {2, 3}}});
    // The rotation (0, 0, 1, 1) is not unit length and is kept as stored.
    f.b.node({{"translation", {1, 2, 3}}, {"rotation", {0, 0, 1, 1}}, {"scale", {2, 2, 2}}});
    f.b.node({{"mesh", mesh}});
    f.b.node(json::object());
    f.b.node(json::object());
    // The scene lists only node 0, yet nodes 1 and 4 still receive records, order entries and
    // world matrices.
    f.b.doc["scenes"] = {{{"nodes", {0}}}};
    const auto scene = f.load();
    ASSERT_TRUE(scene) << scene.error().message;
    ASSERT_EQ(scene->nodes.size(), 5u);
    // This exact sequence is pinned: roots 4, 1, 0, then node 0's children 3 and 2.
    EXPECT_EQ(scene->order, (std::vector<std::size_t>{4, 1, 0, 3, 2}));
    // parent is optional and is empty for a node that nobody lists as a child.
    EXPECT_EQ(scene->nodes[2].parent, 0u);
    EXPECT_FALSE(scene->nodes[1].parent);
    EXPECT_EQ(scene->nodes[0].rest_matrix, (Mat4{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {7, 8, 9, 1}}}));
    // A matrix with a flipped z column decomposes to scale (1, 1, −1), as in MatrixDecomposition.
    EXPECT_EQ(scene->nodes[0].rest_scale, (Vec3{1, 1, -1}));
    EXPECT_EQ(scene->nodes[0].rest_translation, (Vec3{7, 8, 9}));
    // Parts taken as stored, the quaternion not normalised.
    EXPECT_EQ(scene->nodes[1].rest_rotation, (Quat{0, 0, 1, 1}));
    // The unnormalised quaternion goes into the usual formula as it is, scaled by 2. Column 0 is
    // 2·(1−2(y²+z²), 2(xy+zw), 2(xz−yw)) = 2·(−1, 2, 0) = (−2, 4, 0), and column 1 is 2·(−1, −1,
    // 0)… giving (−4, −2, 0).
    EXPECT_EQ(scene->nodes[1].rest_matrix, (Mat4{{{-2, 4, 0, 0}, {-4, -2, 0, 0}, {0, 0, 2, 0}, {1, 2, 3, 1}}}));
    EXPECT_EQ(scene->world.size(), 5u);
    // Node 2 has an identity local transform, so its world matrix equals its parent's rest matrix.
    EXPECT_EQ(scene->world[2], scene->nodes[0].rest_matrix);
    // One binding is made for each node that has a mesh; node 2 has no skin, so skin is empty.
    ASSERT_EQ(scene->bindings.size(), 1u);
    EXPECT_EQ(scene->bindings[0].node, 2u);
    EXPECT_FALSE(scene->bindings[0].skin);
}

// Each broken file fails with its message, and the checks run in their fixed order: every case
// also holds a later fault that must not be the one reported.
TEST(SceneLoad, BrokenFilesInCheckOrder) {
    using Build = std::function<void(SceneFile&)>;
    // Adds a skin with three inverse bind matrices for two joints. Cases add it as a later fault
    // that must not be the one reported.
    const auto bad_skin = [](SceneFile& f) {
        // Each {} becomes an all-zero 16-float matrix.
        const int binds = testing::mat4_accessor(f.b, {{}, {}, {}});
        f.b.push("skins", {{"joints", {0, 1}}, {"inverseBindMatrices", binds}});
    };
    struct Case {
        const char* what;
        Build build;
        std::string message;
    } cases[] = {
        {"two parents, no scene",
         [](SceneFile& f) {
             // Nodes 0 and 1 both list node 3 as a child, and node 2 lists none. The missing scene
             // is the later fault.
             for (int k = 0; k < 3; ++k) f.b.node({{"children", k < 2 ? json{3} : json::array()}});
             f.b.node(json::object());
         },
         "A glTF node has multiple parents."},
        {"child listed twice by one node",
         [](SceneFile& f) {
             // Listing the same child twice counts as two parents.
             f.b.node({{"children", {1, 1}}});
             f.b.node(json::object());
         },
         "A glTF node has multiple parents."},
        {"two nodes listing each other",
         [&](SceneFile& f) {
             f.b.node({{"children", {1}}});
             f.b.node({{"children", {0}}});
             bad_skin(f);
         },
         "The glTF node hierarchy contains a cycle."},
        {"skin with three matrices for two joints, no scene",
         [&](SceneFile& f) {
             f.b.node(json::object());
             f.b.node(json::object());
             bad_skin(f);
         },
         "Invalid skin inverse bind matrices."},
        {"infinite inverse bind value",
         [](SceneFile& f) {
             f.b.node({{"mesh", f.triangle()}});
             f.b.doc["scenes"] = {{{"nodes", {0}}}};
             // The infinity sits at element 12, the x translation of the column-major matrix.
             const int binds = testing::mat4_accessor(f.b, {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, INF, 0, 0, 1}});
             f.b.push("skins", {{"joints", {0}}, {"inverseBindMatrices", binds}});
         },
         "Invalid skin inverse bind matrices."},
        {"inverse binds without data",
         [](SceneFile& f) {
             f.b.node(json::object());
             // An accessor with no bufferView has no data, and it gets the "Unreadable" message
             // rather than "Invalid".
             const int binds = f.b.push("accessors", {{"componentType", 5126}, {"count", 1}, {"type", "MAT4"}});
             f.b.push("skins", {{"joints", {0}}, {"inverseBindMatrices", binds}});
         },
         "Unreadable skin inverse bind matrices."},
        {"no scene", [](SceneFile& f) { f.b.node({{"mesh", f.triangle()}}); }, "The glTF file has no scene."},
        {"root listed twice",
         [](SceneFile& f) {
             f.b.node({{"mesh", f.triangle()}});
             // A root listed twice in one scene is rejected, even though no node lists it as a
             // child.
             f.b.doc["scenes"] = {{{"nodes", {0, 0}}}};
         },
         "The glTF scene has a cycle or a node with multiple parents."},
        {"root that is also a child",
         [](SceneFile& f) {
             // Node 1 is both node 0's child and a scene root.
             f.b.node({{"children", {1}}});
             f.b.node({{"mesh", f.triangle()}});
             f.b.doc["scenes"] = {{{"nodes", {0, 1}}}};
         },
         "The glTF scene has a cycle or a node with multiple parents."},
        {"infinite position",
         [](SceneFile& f) {
             f.b.node({{"mesh", f.b.mesh(json::array({{{"attributes", {{"POSITION", f.b.positions({{0, 0, 0}, {INF, 0, 0}, {0, 1, 0}})}}}}}))}});
             f.b.doc["scenes"] = {{{"nodes", {0}}}};
         },
         "Invalid glTF vertex or triangle."},
        {"index past the positions",
         [](SceneFile& f) {
             const int p = f.b.positions({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
             // Index 3 points one past the three positions.
             f.b.node({{"mesh", f.b.mesh(json::array({{{"attributes", {{"POSITION", p}}}, {"indices", f.b.indices({0, 1, 3})}}}))}});
             f.b.doc["scenes"] = {{{"nodes", {0}}}};
         },
         "Invalid glTF vertex or triangle."},
        {"no JOINTS_0", [](SceneFile& f) { f.skinned({}, {{1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}}); },
         "Skinned primitive has no JOINTS_0."},
        {"no WEIGHTS_0", [](SceneFile& f) { f.skinned({{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, {}); },
         "Skinned primitive has no WEIGHTS_0."},
        {"two joint entries for three positions",
         [](SceneFile& f) { f.skinned({{0, 0, 0, 0}, {0, 0, 0, 0}}, {{1, 0, 0, 0}, {1, 0, 0, 0}}); },
         "Skin attributes have inconsistent lengths."},
        {"weights one short",
         [](SceneFile& f) { f.skinned({{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, {{1, 0, 0, 0}, {1, 0, 0, 0}}); },
         "Skin attributes have inconsistent lengths."},
        {"negative subnormal weight",
         [](SceneFile& f) {
             // −1e−40 is a negative subnormal and is rejected, even though SkinData shows that
             // −0.0 is accepted.
             f.skinned({{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, {{1, 0, 0, 0}, {1, -1e-40f, 0, 0}, {0, 0, 0, 0}});
         },
         "Invalid skin joint or weight."},
        {"infinite weight",
         [](SceneFile& f) { f.skinned({{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, {{INF, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}}); },
         "Invalid skin joint or weight."},
        {"joint slot equal to the joint count",
         [](SceneFile& f) {
             // With two joints, the valid slot values are 0 and 1. The value 2 is rejected even
             // though its weight in that vertex is 0.
             f.skinned({{0, 0, 0, 0}, {0, 0, 0, 2}, {0, 0, 0, 0}}, {{1, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}}, 2);
         },
         "Invalid skin joint or weight."},
        {"weights all zero",
         [](SceneFile& f) { f.skinned({{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, {{1, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}}); },
         "Skin weights have an invalid sum."},
        {"weights whose sum overflows",
         [](SceneFile& f) {
             // 3e38 + 3e38 overflows float to infinity, so the sum is not finite.
             f.skinned({{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, {{3e38f, 3e38f, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}});
         },
         "Skin weights have an invalid sum."},
        {"times without data",
         [](SceneFile& f) {
             f.animated("translation", {0}, testing::vec3_accessor(f.b, {{0, 0, 0}}));
             // Strips the data from the sampler's input accessor after it is built.
             f.b.doc["accessors"][f.b.doc["animations"][0]["samplers"][0]["input"].get<int>()].erase("bufferView");
         },
         "Unreadable animation times."},
        {"translation values as VEC4",
         [](SceneFile& f) { f.animated("translation", {0}, testing::vec4_accessor(f.b, {{0, 0, 0, 0}})); },
         "Unreadable animation values."},
        {"repeated key time",
         [](SceneFile& f) { f.animated("translation", {0, 0}, testing::vec3_accessor(f.b, {{0, 0, 0}, {1, 1, 1}})); },
         "Invalid animation sampler times or values."},
        {"falling key times",
         [](SceneFile& f) { f.animated("translation", {0.5f, 0.2f}, testing::vec3_accessor(f.b, {{0, 0, 0}, {1, 1, 1}})); },
         "Invalid animation sampler times or values."},
        {"negative key time",
         [](SceneFile& f) { f.animated("scale", {-1, 0}, testing::vec3_accessor(f.b, {{1, 1, 1}, {1, 1, 1}})); },
         "Invalid animation sampler times or values."},
        {"cubic spline with four elements for two keys",
         [](SceneFile& f) {
             // CUBICSPLINE stores an in-tangent, a value and an out-tangent for each key, so two
             // keys need six elements, not four.
             f.animated("translation", {0, 1}, testing::vec3_accessor(f.b, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}),
                        "CUBICSPLINE");
         },
         "Invalid animation sampler times or values."},
        {"infinite tangent",
         [](SceneFile& f) {
             // One cubic key: the infinity is in its in-tangent, not in the value.
             f.animated("translation", {0}, testing::vec3_accessor(f.b, {{INF, 0, 0}, {0, 0, 0}, {0, 0, 0}}), "CUBICSPLINE");
         },
         "Invalid animation sampler times or values."},
        {"zero rotation key",
         [](SceneFile& f) { f.animated("rotation", {0, 1}, testing::vec4_accessor(f.b, {{0, 0, 0, 1}, {0, 0, 0, 0}})); },
         "Animation contains a zero rotation quaternion."},
        {"world matrix overflows",
         [](SceneFile& f) {
             // Each scale is finite, but 3e38 × 3e38 in the world matrix overflows, and this is
             // reported even at rest.
             f.b.node({{"scale", {3e38f, 1, 1}}, {"children", {1}}});
             f.b.node({{"scale", {3e38f, 1, 1}}, {"mesh", f.triangle()}});
             f.b.doc["scenes"] = {{{"nodes", {0}}}};
         },
         "Non-finite animated transform."},
        {"only a point primitive",
         [](SceneFile& f) {
             // Mode 0 (points) with no attributes leaves no triangles to draw.
             f.b.node({{"mesh", f.b.mesh(json::array({{{"attributes", json::object()}, {"mode", 0}}}))}});
             f.b.doc["scenes"] = {{{"nodes", {0}}}};
         },
         "The model has no drawable surface."},
        {"all positions in one point",
         [](SceneFile& f) {
             // Three identical corners give no drawable surface.
             const int p = f.b.positions({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}});
             f.b.node({{"mesh", f.b.mesh(json::array({{{"attributes", {{"POSITION", p}}}}}))}});
             f.b.doc["scenes"] = {{{"nodes", {0}}}};
         },
         "The model has no drawable surface."},
    };
    // Each case builds a fresh file.
    for (const auto& c : cases) {
        SceneFile f;
        c.build(f);
        EXPECT_EQ(message_of(f.load()), c.message) << c.what;
    }
}

// A vertex's four slots keep their joints. Each weight is divided by the vertex's weight sum:
// 2/(2+2) = 0.5 and 0.25/0.25 = 1, while −0.0 and 1 already sum to 1 and are kept.
TEST(SceneLoad, SkinData) {
    SceneFile f;
    // Slot weights as stored, then as normalised.
    f.skinned({{0, 0, 0, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}}, {{-0.0f, 1, 0, 0}, {2, 2, 0, 0}, {0.25f, 0, 0, 0}}, 2);
    // A second skinned-looking primitive under a node without a skin is a plain mesh.
    f.b.node({{"mesh", f.skinned_triangle({{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}})}});
    // Both node 0 and node 3 are scene roots.
    f.b.doc["scenes"] = {{{"nodes", {0, 3}}}};
    const auto scene = f.load();
    ASSERT_TRUE(scene) << scene.error().message;
    ASSERT_EQ(scene->skins.size(), 1u);
    // Joints are stored as node indices.
    EXPECT_EQ(scene->skins[0].joints, (std::vector<std::size_t>{1, 2}));
    // A skin with no inverseBindMatrices gets one identity matrix for each joint.
    EXPECT_EQ(scene->skins[0].inverse_binds, (std::vector<Mat4>{IDENTITY_MATRIX, IDENTITY_MATRIX}));
    ASSERT_EQ(scene->bindings.size(), 2u);
    const SkinBinding* skinned = nullptr;
    const SkinBinding* plain = nullptr;
    // Sorts the bindings by whether they have a skin, so the test does not depend on binding
    // order.
    for (const auto& binding : scene->bindings) (binding.skin ? skinned : plain) = &binding;
    ASSERT_TRUE(skinned && plain);
    EXPECT_EQ(skinned->skin, 0u);
    EXPECT_EQ(plain->node, 3u);
    // The plain binding gets no influences, even though its primitive carries JOINTS_0 and
    // WEIGHTS_0 and its zero weights would fail the sum check on a skinned node.
    EXPECT_TRUE(plain->influences.empty());
    ASSERT_EQ(skinned->influences.size(), 3u);
    // The stored −0.0 keeps its sign bit.
    EXPECT_TRUE(std::signbit(skinned->influences[0].weights[0]));
    EXPECT_EQ(skinned->influences[0].weights, (std::array<float, 4>{-0.0f, 1, 0, 0}));
    EXPECT_EQ(skinned->influences[1].weights, (std::array<float, 4>{0.5f, 0.5f, 0, 0}));
    EXPECT_EQ(skinned->influences[1].joints, (std::array<std::uint16_t, 4>{0, 1, 0, 0}));
    EXPECT_EQ(skinned->influences[2].weights, (std::array<float, 4>{1, 0, 0, 0}));
    // rest_positions are the positions exactly as stored.
    EXPECT_EQ(skinned->rest_positions, (std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
}

TEST(SceneLoad, ClipsAndTheirNames) {
    SceneFile f;
    f.b.node({{"mesh", f.triangle()}});
    f.b.doc["scenes"] = {{{"nodes", {0}}}};
    // Accessors are shared across the animations below.
    const int zero_time = testing::scalar_accessor(f.b, {0});
    const int times = testing::scalar_accessor(f.b, {0.5f, 1.5f});
    const int moves = testing::vec3_accessor(f.b, {{0, 0, 0}, {1, 0, 0}});
    const int one_move = testing::vec3_accessor(f.b, {{2, 0, 0}});
    const int weights = testing::scalar_accessor(f.b, {0});
    // Leaves "name" out when none is given, which gives an unnamed animation.
    const auto animation = [&](std::optional<std::string> name, json channels, json samplers) {
        json a = {{"channels", channels}, {"samplers", samplers}};
        if (name) a["name"] = *name;
        f.b.push("animations", a);
    };
    // 1: morph weights only (left out); 2: unnamed; 3: named empty, with a channel without a
    // target node; 4: unnamed, single keys at 0.
    animation("Morph", {testing::channel_json(0, 0, "weights")}, {testing::sampler_json(zero_time, weights, "LINEAR")});
    animation(std::nullopt, {testing::channel_json(0, 0, "translation")}, {testing::sampler_json(times, moves, "STEP")});
    // The first channel has no target node and is dropped, so this clip keeps only its scale
    // channel.
    animation("",
              {{{"sampler", 0}, {"target", {{"path", "translation"}}}}, testing::channel_json(0, 0, "scale")},
              {testing::sampler_json(times, moves, "LINEAR")});
    // A single key at time 0 still makes a clip, with duration 0.
    animation(std::nullopt, {testing::channel_json(0, 0, "translation")}, {testing::sampler_json(zero_time, one_move, "LINEAR")});
    const auto scene = f.load();
    ASSERT_TRUE(scene) << scene.error().message;
    ASSERT_EQ(scene->clips.size(), 3u);
    // Unnamed clips are called "Animation N", where N is the 1-based position in the file,
    // counting the dropped Morph animation. An empty name stays empty.
    EXPECT_EQ(scene->clips[0].name, "Animation 2");
    EXPECT_EQ(scene->clips[1].name, "");
    EXPECT_EQ(scene->clips[2].name, "Animation 4");
    // The duration is the last key time, 1.5, not the span of 1.0 from the first key.
    EXPECT_EQ(scene->clips[0].duration, 1.5f);
    EXPECT_EQ(scene->clips[2].duration, 0.0f);
    ASSERT_EQ(scene->clips[1].channels.size(), 1u);
    const AnimationChannel& channel = scene->clips[0].channels[0];
    EXPECT_EQ(channel.interpolation, Interpolation::Step);
    EXPECT_EQ(channel.path, ChannelPath::Translation);
    EXPECT_EQ(channel.node, 0u);
    EXPECT_EQ(channel.times, (std::vector<float>{0.5f, 1.5f}));
    // VEC3 values are widened to Vec4 with 0 in w.
    EXPECT_EQ(channel.values, (std::vector<Vec4>{{0, 0, 0, 0}, {1, 0, 0, 0}}));
    EXPECT_EQ(scene->clips[1].channels[0].path, ChannelPath::Scale);
}

TEST(SceneLoad, RotationKeys) {
    // Zero tangents of a cubic-spline rotation are allowed; rotations stored as normalised
    // 16-bit integers are converted.
    SceneFile f;
    // In one cubic rotation key the in-tangent and out-tangent are zero while the value (0, 0, 0,
    // 1) is not, and this is accepted.
    f.animated("rotation", {0}, testing::vec4_accessor(f.b, {{0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}}), "CUBICSPLINE");
    // 32767 is the largest signed 16-bit value, so as a normalised value it reads as 1.
    const std::vector<std::array<std::int16_t, 4>> shorts{{0, 0, 32767, 0}};
    // Component type 5122 is glTF's signed 16-bit integer; 5126 is 32-bit float.
    const int packed = f.b.push("accessors", {{"bufferView", f.b.view_of(shorts)},
                                              {"componentType", 5122},
                                              {"normalized", true},
                                              {"count", 1},
                                              {"type", "VEC4"}});
    const int time = testing::scalar_accessor(f.b, {0});
    f.b.push("animations", {{"samplers", {testing::sampler_json(time, packed, "STEP")}},
                            {"channels", {testing::channel_json(0, 0, "rotation")}}});
    const auto scene = f.load();
    ASSERT_TRUE(scene) << scene.error().message;
    // The cubic clip comes first and this STEP clip second.
    ASSERT_EQ(scene->clips.size(), 2u);
    EXPECT_EQ(scene->clips[1].channels[0].values, (std::vector<Vec4>{{0, 0, 1, 0}}));
}

// The studio reads animation data from the binary chunk wherever it lies, also inside the very
// bytes that hold a mesh's positions.
TEST(SceneLoad, AnimationSharingBytesWithGeometry) {
    SceneFile f;
    const int positions = f.b.positions({{0, 0.5f, 1}, {2, 0, 0}, {0, 3, 0}});
    f.b.node({{"mesh", f.b.mesh(json::array({{{"attributes", {{"POSITION", positions}}}}}))}});
    f.b.doc["scenes"] = {{{"nodes", {0}}}};
    // Both animation accessors reuse the bufferView of the positions.
    const int view = f.b.doc["accessors"][positions]["bufferView"];
    // The first two floats (0, 0.5) as key times, the last two corners as translation keys.
    const int times = f.b.push("accessors", {{"bufferView", view}, {"componentType", 5126}, {"count", 2}, {"type", "SCALAR"}});
    // An offset of 12 bytes skips the first corner (3 floats × 4 bytes), so the two keys are the
    // second and third corners.
    const int values = f.b.push("accessors",
                                {{"bufferView", view}, {"byteOffset", 12}, {"componentType", 5126}, {"count", 2}, {"type", "VEC3"}});
    f.b.push("animations", {{"samplers", {testing::sampler_json(times, values, "LINEAR")}},
                            {"channels", {testing::channel_json(0, 0, "translation")}}});

    const fs::path path = f.write();
    // The plain model loader also accepts this file.
    ASSERT_TRUE(load_model(path));
    const auto scene = StudioScene::load(path);
    ASSERT_TRUE(scene) << scene.error().message;
    const AnimationChannel& channel = scene->clips.at(0).channels.at(0);
    EXPECT_EQ(channel.times, (std::vector<float>{0, 0.5f}));
    EXPECT_EQ(channel.values, (std::vector<Vec4>{{2, 0, 0, 0}, {0, 3, 0, 0}}));
    // The mesh still sees its own positions unchanged.
    EXPECT_EQ(scene->bindings[0].rest_positions, (std::vector<Vec3>{{0, 0.5f, 1}, {2, 0, 0}, {0, 3, 0}}));
}

TEST(SceneLoad, Fixtures) {
    gltf_test::TempFolder dir;
    const auto bar = StudioScene::load(dir.write("skinned_bar.glb", testing::skinned_bar_glb()));
    ASSERT_TRUE(bar) << bar.error().message;
    // Nodes 1 and 2 are visited before node 0.
    EXPECT_EQ(bar->order, (std::vector<std::size_t>{1, 2, 0}));
    EXPECT_EQ(bar->skins.at(0).joints, (std::vector<std::size_t>{1, 2}));
    // Column 3 of the second inverse bind matrix holds the translation (0, −1, 0).
    EXPECT_EQ(bar->skins[0].inverse_binds[1][3], (Vec4{0, -1, 0, 1}));
    EXPECT_EQ(bar->bindings.at(0).influences.size(), 12u);
    EXPECT_EQ(bar->rest_center, (std::array<double, 3>{0, 1, 0}));
    EXPECT_EQ(bar->rest_radius, 0.5 * std::sqrt(4.5));
    // At rest the bar's corners are its stored corners, normalised.
    const auto& rest = bar->bindings[0].rest_positions;
    // Each rendered position equals (rest − centre) / radius, computed in double and then cast to
    // float, and is compared exactly.
    for (std::size_t k = 0; k < rest.size(); ++k) {
        for (std::size_t a = 0; a < 3; ++a) {
            EXPECT_EQ(bar->model.meshes[0].positions[k][a],
                      static_cast<float>((rest[k][a] - bar->rest_center[a]) / bar->rest_radius));
        }
    }
    ASSERT_EQ(bar->clips.size(), 1u);
    EXPECT_EQ(bar->clips[0].name, "Bend");
    EXPECT_EQ(bar->clips[0].duration, 2.0f);

    const auto cube = StudioScene::load(dir.write("animated_cube.glb", testing::animated_cube_glb()));
    ASSERT_TRUE(cube) << cube.error().message;
    std::vector<std::pair<std::string, float>> clips;
    for (const auto& clip : cube->clips) clips.emplace_back(clip.name, clip.duration);
    // Clips keep file order, and the unnamed fourth one is named by its position.
    EXPECT_EQ(clips, (std::vector<std::pair<std::string, float>>{{"Slide", 2}, {"Turn", 1.5f}, {"Pulse", 2}, {"Animation 4", 2}}));
    EXPECT_EQ(cube->clips[2].channels[0].interpolation, Interpolation::CubicSpline);
}

TEST(SceneLoad, FixtureFilesMatchTheirBuilders) {
    // KALVIX_FIXTURE_DIR names the folder that holds the stored fixture GLB files.
    const fs::path folder = KALVIX_FIXTURE_DIR;
    // When the fixture files are not found, the test is skipped instead of failing.
    if (!fs::exists(folder / "skinned_bar.glb")) GTEST_SKIP() << "fixture folder not reachable from here";
    for (const auto& [name, bytes] : {std::pair{"skinned_bar.glb", testing::skinned_bar_glb()},
                                      std::pair{"animated_cube.glb", testing::animated_cube_glb()}}) {
        std::ifstream in(folder / name, std::ios::binary);
        // Reads the whole stored file as bytes.
        const ByteList stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The stored files must be byte-identical to what the builders produce now.
        EXPECT_EQ(stored, bytes) << name << " is stale: run make_scene_fixtures tests/fixtures";
    }
}

// One accessor named by many channels, skins or primitives is charged once per use.
TEST(SceneLoad, OutputBudgetCountsEveryUse) {
    // Runs import_gltf and scene_from_gltf directly, so the test can set the byte budget that
    // StudioScene::load does not expose.
    const auto load_with = [](SceneFile& f, std::uint64_t budget) -> Result<StudioScene> {
        const fs::path path = f.write();
        auto gltf = import_gltf(path);
        if (!gltf) return std::unexpected(gltf.error());
        TextureCache cache = TextureCache::for_model(path);
        return scene_from_gltf(std::move(*gltf), cache, budget);
    };
    // The message that every over-budget load must report.
    const std::string oom = gltf::out_of_memory().message;
    {
        SceneFile f;
        f.b.node({{"mesh", f.triangle()}});
        f.b.doc["scenes"] = {{{"nodes", {0}}}};
        std::vector<float> times(100);
        for (std::size_t k = 0; k < times.size(); ++k) times[k] = static_cast<float>(k);
        const int input = testing::scalar_accessor(f.b, times);
        // The 100 times and 100 scale values shared by every channel.
        const int output = testing::vec3_accessor(f.b, std::vector<std::array<float, 3>>(100, {1, 1, 1}));
        json channels = json::array();
        // All 20 channels point at sampler 0, so the same two accessors are used 20 times.
        for (int k = 0; k < 20; ++k) channels.push_back(testing::channel_json(0, 0, "scale"));
        f.b.push("animations", {{"samplers", {testing::sampler_json(input, output, "LINEAR")}}, {"channels", channels}});
        // Each channel keeps 100 × (4 + 16) bytes.
        EXPECT_EQ(message_of(load_with(f, 20 * 2000 - 1)), oom);
        // A budget well above 40000 bytes loads.
        EXPECT_EQ(message_of(load_with(f, 1000000)), "(loaded)");
        // A fault met before the budget runs out is still the one reported.
        const int falling = testing::scalar_accessor(f.b, {1, 0});
        f.b.doc["animations"][0]["samplers"].push_back(testing::sampler_json(falling, output, "LINEAR"));
        f.b.doc["animations"][0]["channels"][1]["sampler"] = 1;
        EXPECT_EQ(message_of(load_with(f, 20 * 2000 - 1)), "Invalid animation sampler times or values.");
        f.b.doc["animations"][0]["channels"][1]["sampler"] = 0;
        // Moving the fault to channel 19 means 19 valid channels come first. They need 19 × 2000 =
        // 38000 bytes, and 37999 runs out before channel 19 is reached.
        f.b.doc["animations"][0]["channels"][19]["sampler"] = 1;
        EXPECT_EQ(message_of(load_with(f, 19 * 2000 - 1)), oom);
    }
    {
        SceneFile f;
        f.b.node(json::object());
        // Fifty identity matrices.
        const int binds = testing::mat4_accessor(f.b, std::vector<std::array<float, 16>>(50, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
        // Ten skins share one accessor with 50 joints each, so each skin charges 50 × 64 bytes (16
        // floats × 4).
        for (int k = 0; k < 10; ++k) f.b.push("skins", {{"joints", std::vector<int>(50, 0)}, {"inverseBindMatrices", binds}});
        // 10 × 50 × 64 = 32000 bytes are needed, and one byte less fails.
        EXPECT_EQ(message_of(load_with(f, 10 * 50 * 64 - 1)), oom);
        // Enough for the skins, and the next step finds no scene.
        EXPECT_EQ(message_of(load_with(f, 10 * 50 * 64)), "The glTF file has no scene.");
    }
}

}  // namespace
}  // namespace kalvix
