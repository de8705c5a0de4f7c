// The preview's loader takes a GLB file from memory: it must give exactly what load_model gives for
// the same file on disk, read nothing outside the bytes, stop where it is asked to, and stay within
// load_model's bounds.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/uri_codec.hpp"
#include "formats/gltf/gltf_json.hpp"
#include "formats/gltf/gltf_routed_internal.hpp"
#include "load/load_model.hpp"
#include "preview/load_glb_bytes.hpp"
#include "support/cancel_counter.hpp"
#include "support/gltf_builder.hpp"
#include "support/gltf_test_files.hpp"
#include "support/large_json_glb.hpp"
#include "support/random_glb.hpp"

namespace kalvix {
namespace {

using nlohmann::json;
using testing::describe;

constexpr const char* CANCELLED = "The preview was cancelled.";

ByteList file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return ByteList(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Result<Model> load_bytes(std::span<const std::uint8_t> bytes) {
    const std::atomic<bool> cancel{false};
    return load_glb_bytes(bytes, cancel);
}

std::string base64(std::span<const std::uint8_t> bytes) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::uint32_t n = bytes[i] << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                                (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        out += digits[n >> 18 & 63];
        out += digits[n >> 12 & 63];
        out += i + 1 < bytes.size() ? digits[n >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? digits[n & 63] : '=';
    }
    return out;
}

// A textured quad; the document before its buffer entry is written.
testing::GltfBuilder textured_quad(json image) {
    testing::GltfBuilder b;
    const int positions = b.positions({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}});
    const int uvs = b.uvs({{0, 1}, {1, 1}, {1, 0}, {0, 0}});
    const int indices = b.indices({0, 1, 2, 0, 2, 3});
    b.push("images", std::move(image));
    b.push("textures", {{"source", 0}});
    b.push("materials", {{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}});
    const int mesh = b.mesh(json::array(
        {{{"attributes", {{"POSITION", positions}, {"TEXCOORD_0", uvs}}}, {"indices", indices}, {"material", 0}}}));
    b.push("scenes", {{"nodes", {b.node({{"mesh", mesh}})}}});
    return b;
}

const std::vector<std::uint8_t> CHECKER_RGBA{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 0, 255};

TEST(LoadGlbBytes, GivesWhatLoadModelGivesForTheSameFile) {
    const std::filesystem::path fixture = std::filesystem::path(KALVIX_FIXTURE_DIR) / "textured_quad.glb";
    const auto from_file = load_model(fixture);
    ASSERT_TRUE(from_file) << from_file.error().message;
    ASSERT_TRUE(from_file->meshes.at(0).texture);
    EXPECT_EQ(describe(load_bytes(file_bytes(fixture))), describe(from_file));
    EXPECT_EQ(load_bytes(file_bytes(fixture))->yaw_offset, GLTF_YAW_OFFSET);

    // Random files: shared, strided, sparse and overlapping layouts, images, bad positions and
    // indices, so that failures are compared too.
    gltf_test::TempFolder folder;
    testing::RandomGlb generator(977);
    int loaded = 0;
    for (int round = 0; round < 400; ++round) {
        const ByteList bytes = generator.make();
        const auto path = folder.write("model.glb", bytes);
        const auto expected = load_model(path);
        ASSERT_EQ(describe(load_bytes(bytes)), describe(expected)) << "round " << round;
        loaded += expected.has_value();
    }
    EXPECT_GT(loaded, 100);
}

TEST(LoadGlbBytes, RefusesWhatIsNotAGlb) {
    const std::string inputs[] = {"", "glT", "GLTF\x02\0\0\0\x0c\0\0\0", "{\"asset\":{\"version\":\"2.0\"}}",
                                  "solid cube\n"};
    for (const std::string& input : inputs) {
        const auto loaded = load_bytes(gltf_test::bytes_of(input));
        ASSERT_FALSE(loaded) << input;
        EXPECT_EQ(loaded.error().message, "This file is not a binary glTF model.") << input;
    }
    // Past the magic, the reader's own messages.
    const auto short_glb = load_bytes(gltf_test::bytes_of("glTF"));
    ASSERT_FALSE(short_glb);
    EXPECT_EQ(short_glb.error().message, "could not completely read the object");
}

TEST(LoadGlbBytes, ReadsNothingOutsideTheBytes) {
    gltf_test::TempFolder folder;
    const auto png = testing::rgba_png(2, 2, CHECKER_RGBA);

    // A buffer in a file beside the model: the viewer loads it, the preview refuses it.
    {
        testing::GltfBuilder b = textured_quad({{"bufferView", 0}});
        b.doc["images"][0] = {{"uri", "side.png"}};
        json doc = json::parse(b.json_text());
        doc["buffers"][0]["uri"] = "side.bin";
        const ByteList glb = gltf_test::glb(doc.dump());
        folder.write("side.bin", b.bin);
        folder.write("side.png", png);
        ASSERT_TRUE(load_model(folder.write("outside.glb", glb)));
        const auto loaded = load_bytes(glb);
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().message, "The preview requires embedded glTF resources.");
    }
    // An image in a file beside the model: the preview draws the quad in its colour.
    {
        testing::GltfBuilder b = textured_quad({{"uri", "side.png"}});
        const ByteList glb = b.glb();
        const auto viewer = load_model(folder.write("image.glb", glb));
        ASSERT_TRUE(viewer) << viewer.error().message;
        ASSERT_TRUE(viewer->meshes[0].texture);
        const auto preview = load_bytes(glb);
        ASSERT_TRUE(preview) << preview.error().message;
        EXPECT_FALSE(preview->meshes[0].texture);
        EXPECT_EQ(preview->meshes[0].color, viewer->meshes[0].color);
        EXPECT_EQ(preview->meshes[0].positions, viewer->meshes[0].positions);
    }
    // Buffer and image in data URIs load as in the viewer, texture included.
    {
        testing::GltfBuilder b = textured_quad({{"uri", "data:image/png;base64," + base64(png)}});
        json doc = json::parse(b.json_text());
        doc["buffers"][0]["uri"] = "data:application/octet-stream;base64," + base64(b.bin);
        const ByteList glb = gltf_test::glb(doc.dump());
        const auto preview = load_bytes(glb);
        ASSERT_TRUE(preview) << preview.error().message;
        ASSERT_TRUE(preview->meshes[0].texture);
        EXPECT_EQ(describe(preview), describe(load_model(folder.write("data.glb", glb))));
    }
}

// Two root nodes, one showing a mesh of three primitives (a point list among them, which is
// asked about before its mode is read), one without a mesh.
ByteList two_nodes() {
    testing::GltfBuilder b;
    const int positions = b.positions({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    const json triangle = {{"attributes", {{"POSITION", positions}}}};
    json points = triangle;
    points["mode"] = 0;
    const int mesh = b.mesh(json::array({triangle, points, triangle}));
    b.push("scenes", {{"nodes", {b.node({{"mesh", mesh}}), b.node(json::object())}}});
    return b.glb();
}

TEST(LoadGlbBytes, AsksToStopAtEachNodeEachPrimitiveAndAfterTheWalk) {
    const ByteList glb = two_nodes();
    // Two nodes, three primitives, and once after the walk.
    constexpr int ASKINGS = 2 + 3 + 1;
    testing::CancelCounter never;
    ASSERT_TRUE(load_glb_bytes(glb, never.check()));
    EXPECT_EQ(never.asked, ASKINGS);
    for (int yes_at = 1; yes_at <= ASKINGS; ++yes_at) {
        testing::CancelCounter counter{yes_at};
        const auto loaded = load_glb_bytes(glb, counter.check());
        ASSERT_FALSE(loaded) << yes_at;
        EXPECT_EQ(loaded.error().message, CANCELLED) << yes_at;
        EXPECT_EQ(counter.asked, yes_at) << "stops at once";
    }
}

// A yes at any of the askings from first to last, every step-th, stops the load at once.
void expect_each_asking_stops(const ByteList& glb, int first, int last, int step) {
    for (int yes_at = first; yes_at <= last; yes_at += step) {
        testing::CancelCounter counter{yes_at};
        const auto loaded = load_glb_bytes(glb, counter.check());
        ASSERT_FALSE(loaded) << yes_at;
        EXPECT_EQ(loaded.error().message, CANCELLED) << yes_at;
        EXPECT_EQ(counter.asked, yes_at) << "stops at once";
    }
}

TEST(LoadGlbBytes, AsksToStopWhileItsJsonIsRead) {
    // Far more JSON values than the parse reads between two askings, and a node with more
    // children than the walk puts on its stack between two.
    const ByteList glb = testing::large_json_glb(std::size_t{1} << 20);
    testing::CancelCounter never;
    const auto model = load_glb_bytes(glb, never.check());
    ASSERT_TRUE(model);
    // The walk asks at each node (each part and their assembly), at each part's primitive and once
    // after it; every other asking came while the JSON was read, in the counting pass before the
    // walk, or as the assembly's children went on the stack.
    const int walk = 2 * static_cast<int>(model->meshes.size()) + 2;
    EXPECT_GT(never.asked, walk + 10);
    expect_each_asking_stops(glb, 1, never.asked - walk + 3, 3);
    // The viewer's road reads the same file without asking anything.
    gltf_test::TempFolder folder;
    EXPECT_EQ(describe(load_model(folder.write("parts.glb", glb))), describe(model));
}

TEST(LoadGlbBytes, AsksToStopWhileALongDataUriIsRead) {
    // A few pieces of the URI decoders and many of the lexer's.
    const ByteList glb = testing::long_data_uri_glb(3 * URI_CODEC_PIECE);
    testing::CancelCounter never;
    const auto model = load_glb_bytes(glb, never.check());
    ASSERT_TRUE(model);
    // The lexer asked once per CANCEL_CHECK_BYTES of the string, the percent decoding twice, the
    // Base64 decoding twice while checking the symbols and twice while decoding them, and the
    // walk three times (the node, its primitive and after it).
    const int lexer = static_cast<int>(3 * URI_CODEC_PIECE / gltf::CANCEL_CHECK_BYTES);
    EXPECT_EQ(never.asked, lexer + 2 + 4 + 3);
    expect_each_asking_stops(glb, 1, never.asked, 1);
    gltf_test::TempFolder folder;
    EXPECT_EQ(describe(load_model(folder.write("uri.glb", glb))), describe(model));
}

TEST(LoadGlbBytes, AsksToStopWhileALongImageDataUriIsRead) {
    // Not an image the decoder takes, so the quad is drawn in its colour; but every byte of the
    // URI is decoded first.
    testing::GltfBuilder b = textured_quad({{"uri", "data:image/png;base64," + base64(ByteList(2 * URI_CODEC_PIECE, 7))}});
    const ByteList glb = b.glb();
    testing::CancelCounter never;
    const auto model = load_glb_bytes(glb, never.check());
    ASSERT_TRUE(model) << model.error().message;
    EXPECT_FALSE(model->meshes.at(0).texture);
    // The lexer's over the URI in the JSON, the walk's three, and two for each pass of the
    // decoders over the URI's text.
    const int lexer = static_cast<int>(glb.size() / gltf::CANCEL_CHECK_BYTES);
    EXPECT_EQ(never.asked, lexer + 3 + 2 + 2 + 2);
    expect_each_asking_stops(glb, 1, never.asked, 1);
}

TEST(LoadGlbBytes, AsksToStopWhileItsBinaryChunkIsRead) {
    // The chunk is read, or handed to the mesh lists, a few pieces between two askings: a large
    // view that nothing reads stays in the chunk's buffer, and a large primitive's positions and
    // indices go straight to its lists.
    testing::GltfBuilder unused;
    const int corner = unused.positions({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    unused.view(ByteList(8 * gltf::CHUNK_CHECK_BYTES, 0x5A));
    unused.push("scenes", {{"nodes", {unused.node({{"mesh", unused.mesh(json::array({{{"attributes", {{"POSITION", corner}}}}}))}})}}});

    testing::GltfBuilder large;
    std::vector<std::array<float, 3>> grid;
    std::vector<std::uint32_t> indices;
    constexpr std::uint32_t N = 512;  // about 3 MB of positions and 3 MB of indices
    for (std::uint32_t i = 0; i < N; ++i) {
        for (std::uint32_t j = 0; j < N; ++j) {
            grid.push_back({static_cast<float>(i), static_cast<float>((i * j) % 5), static_cast<float>(j)});
            if (i + 1 < N && j + 1 < N) indices.insert(indices.end(), {i * N + j, i * N + j + 1, (i + 1) * N + j});
        }
    }
    const int positions = large.positions(grid);
    const int index_view = large.indices(indices);
    large.push("scenes", {{"nodes", {large.node({{"mesh", large.mesh(json::array({{{"attributes", {{"POSITION", positions}}}, {"indices", index_view}}}))}})}}});

    const struct {
        const char* name;
        ByteList glb;
        int chunk;   // askings while the chunk is read: one per CHUNK_CHECK_BYTES
        int others;  // the walk's three (the node, its primitive, after it) and the normalisation's
    } cases[] = {
        {"an unused view of 8 pieces", unused.glb(), 8, 3},
        // The normalisation asks once for the mesh and once per 65,536 positions.
        {"a primitive of 6 MB", large.glb(), 5, 3 + 1 + 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::CancelCounter never;
        const auto model = load_glb_bytes(c.glb, never.check());
        ASSERT_TRUE(model) << model.error().message;
        EXPECT_EQ(never.asked, c.chunk + c.others);
        expect_each_asking_stops(c.glb, 1, never.asked, 1);
        // The viewer's road reads the same file into the same model.
        gltf_test::TempFolder folder;
        EXPECT_EQ(describe(load_model(folder.write("chunk.glb", c.glb))), describe(model));
    }
}

TEST(LoadGlbBytes, CancelledBeforeTheCall) {
    const std::atomic<bool> cancel{true};
    // At the first node, before a node listed twice is found out.
    testing::GltfBuilder twice;
    const int positions = twice.positions({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    const int node = twice.node({{"mesh", twice.mesh(json::array({{{"attributes", {{"POSITION", positions}}}}}))}});
    twice.push("scenes", {{"nodes", {node, node}}});
    // After the walk, for a scene without nodes.
    testing::GltfBuilder empty;
    empty.push("scenes", {{"nodes", json::array()}});
    // Failures before the walk come first.
    testing::GltfBuilder sceneless;
    sceneless.positions({{0, 0, 0}});

    struct Case {
        ByteList glb;
        const char* uncancelled;
        const char* cancelled;
    } cases[] = {
        {twice.glb(), "The glTF scene has a cycle or a node with multiple parents.", CANCELLED},
        {empty.glb(), nullptr, CANCELLED},
        {sceneless.glb(), "The glTF file has no scene.", "The glTF file has no scene."},
        {gltf_test::glb("{\"asset\":{\"version\":\"2.0\"},\"buffers\":[{\"byteLength\":4}]}"),
         "The GLB binary chunk is missing.", "The GLB binary chunk is missing."},
        {gltf_test::bytes_of("GLTF and more"), "This file is not a binary glTF model.",
         "This file is not a binary glTF model."},
    };
    for (const Case& c : cases) {
        const auto plain = load_bytes(c.glb);
        ASSERT_FALSE(plain);
        if (c.uncancelled) {
            EXPECT_EQ(plain.error().message, c.uncancelled);
        }
        const auto loaded = load_glb_bytes(c.glb, cancel);
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().message, c.cancelled);
    }
}

TEST(LoadGlbBytes, BoundedByTheMeshBudgetOfLoadModel) {
    // 16 MiB of positions named by 300 primitives: nearly 5 GiB of meshes, refused before it is
    // made, as load_model refuses it.
    testing::GltfBuilder b;
    const std::size_t count = std::size_t{1} << 20;
    const int positions = b.positions(std::vector<std::array<float, 3>>(count, {0, 0, 0}));
    json primitives = json::array();
    for (int k = 0; k < 300; ++k) primitives.push_back({{"attributes", {{"POSITION", positions}}}});
    b.push("scenes", {{"nodes", {b.node({{"mesh", b.mesh(primitives)}})}}});
    const ByteList glb = b.glb();
    gltf_test::TempFolder folder;
    const auto viewer = load_model(folder.write("big.glb", glb));
    ASSERT_FALSE(viewer);
    EXPECT_EQ(viewer.error().message, "There is not enough memory to read the glTF file.");
    const auto preview = load_bytes(glb);
    ASSERT_FALSE(preview);
    EXPECT_EQ(preview.error().message, viewer.error().message);
}

}  // namespace
}  // namespace kalvix
