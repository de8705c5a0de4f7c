/*
 * Tests read_gltf_bytes, read_gltf_file and parse_gltf_json, which take a GLB container or plain
 * JSON and produce a Document, plus the binary chunk for GLB. The container is chosen from the
 * first bytes. The JSON is then parsed with a bound on nesting depth and a cancel check asked
 * every so many values or string bytes. Finally it is converted into the document model, whose
 * references and values are checked and reported as a list of problems labelled by path. Messages
 * are compared as exact text, so the wording of container, syntax and validation errors is all
 * part of what is checked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "formats/gltf/gltf_document.hpp"
#include "formats/gltf/gltf_json.hpp"
#include "support/cancel_counter.hpp"
#include "support/gltf_test_files.hpp"
#include "platform/file.hpp"

namespace kalvix {
namespace {

using gltf::read_gltf_bytes;
using gltf_test::bytes_of;
using gltf_test::glb;
using gltf_test::put_u32;
using gltf_test::TempFolder;

// On success this returns a fixed text, so an error that was expected but never came prints
// readably.
std::string error_of(const Result<gltf::ReadGltf>& result) { return result ? "(no error)" : result.error().message; }

// The smallest document that passes validation, 27 bytes long, which glb pads to 28.
constexpr std::string_view MINIMAL = R"({"asset":{"version":"2.0"}})";

// ---------------------------------------------------------------- containers

TEST(GltfContainer, GlbWithAndWithoutBinaryChunk) {
    auto plain = read_gltf_bytes(glb(MINIMAL));
    ASSERT_TRUE(plain) << plain.error().message;
    // A GLB with only a JSON chunk has no blob at all, which is different from an empty one.
    EXPECT_FALSE(plain->blob);

    // The binary chunk is kept whole, padding included.
    auto with_bin = read_gltf_bytes(glb(R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":5}]})",
                                        ByteList{1, 2, 3, 4, 5}));
    ASSERT_TRUE(with_bin) << with_bin.error().message;
    ASSERT_TRUE(with_bin->blob);
    // The five data bytes are padded to a multiple of four, and the padding stays in the blob.
    EXPECT_EQ(*with_bin->blob, (ByteList{1, 2, 3, 4, 5, 0, 0, 0}));
    EXPECT_EQ(with_bin->document.buffers.size(), 1u);

    // A binary chunk of length zero still gives a blob, just an empty one.
    auto empty_bin = read_gltf_bytes(glb(MINIMAL, ByteList{}));
    ASSERT_TRUE(empty_bin) << empty_bin.error().message;
    ASSERT_TRUE(empty_bin->blob);
    EXPECT_TRUE(empty_bin->blob->empty());
}

TEST(GltfContainer, ChosenByFirstBytesOnly) {
    TempFolder folder;
    // A GLB named .gltf and JSON named .glb both read; the name plays no part.
    const auto glb_file = folder.write("x.gltf", glb(MINIMAL));
    const auto json_file = folder.write("x.glb", bytes_of(MINIMAL));
    EXPECT_TRUE(gltf::read_gltf_file(glb_file));
    EXPECT_TRUE(gltf::read_gltf_file(json_file));
    // Short or foreign first bytes are read as JSON.
    EXPECT_EQ(error_of(read_gltf_bytes(bytes_of("glT"))).substr(0, 12), "syntax error");
    // The three bytes glT above are too few to be taken as a GLB, so they reach the JSON parser
    // and fail there as a syntax error. This text, with version "2", passes.
    EXPECT_TRUE(read_gltf_bytes(bytes_of("{\"asset\":{\"version\":\"2\"}}")));
}

TEST(GltfContainer, MalformedContainers) {
    const ByteList good = glb(MINIMAL, ByteList{9, 9, 9, 9});
    // The GLB header is 12 bytes and the JSON chunk length starts at byte 12. Reading one byte of
    // it is enough because MINIMAL's padded chunk is far below 256 bytes.
    const std::size_t json_length = good[12];
    // The binary chunk header follows the 12-byte file header, the 8-byte JSON chunk header and
    // the 28 JSON bytes, so it is at 48.
    const std::size_t bin_header = 20 + json_length;
    // Overwrites one 32-bit field of a copy of the good file, in host byte order.
    auto patched = [&](std::size_t at, std::uint32_t value) {
        ByteList out = good;
        std::memcpy(out.data() + at, &value, 4);
        return out;
    };
    auto cut = [&](std::size_t size) { return ByteList(good.begin(), good.begin() + static_cast<long>(size)); };
    // A GLB whose only chunk is a 4-byte binary chunk with no JSON chunk before it, 24 bytes in
    // total.
    ByteList bin_only = bytes_of("glTF");
    put_u32(bin_only, 2);
    put_u32(bin_only, 24);
    put_u32(bin_only, 4);
    bin_only.insert(bin_only.end(), {'B', 'I', 'N', 0, 0, 0, 0, 0});
    ByteList stray = good;  // 4 bytes after the JSON chunk: not enough for a chunk header
    stray.resize(bin_header + 4);
    std::uint32_t stray_length = static_cast<std::uint32_t>(stray.size());
    // The header's total length is set to the shortened size, so the only fault left is the
    // incomplete chunk header.
    std::memcpy(stray.data() + 8, &stray_length, 4);

    const struct {
        const char* what;
        ByteList bytes;
        const char* message;
    } cases[] = {
        {"header cut short", cut(10), "could not completely read the object"},
        {"version 1", patched(4, 1), "unsupported version"},
        {"declared length beyond the bytes", patched(8, static_cast<std::uint32_t>(good.size() + 1)),
         "could not completely read the object"},
        {"declared length below the header", patched(8, 8), "could not completely read the object"},
        {"no room for the JSON chunk header", patched(8, 16), "could not completely read the object"},
        {"JSON chunk longer than the slice", patched(12, 4096), "JSON chunk length exceeds that of slice"},
        {"binary chunk first", bin_only, "was not expecting BIN\\0 chunk"},
        {"unknown first chunk", patched(16, 0x41414141), "unknown chunk type"},
        {"second JSON chunk", patched(bin_header + 4, 0x4E4F534A), "was not expecting JSON chunk"},
        {"unknown second chunk", patched(bin_header + 4, 0x41414141), "unknown chunk type"},
        {"binary chunk longer than the slice", patched(bin_header, 8), "BIN\\0 chunk length exceeds that of slice"},
        {"partial chunk header after JSON", stray, "could not completely read the object"},
    };
    // Byte 4 holds the version and byte 8 the total length. Bytes 12 and 16 hold the JSON chunk's
    // length and type, and bin_header and bin_header + 4 hold the binary chunk's. A total of 8 is
    // below the 12-byte header, and a total of 16 leaves 4 bytes, too few for an 8-byte chunk
    // header. A binary length of 8 overruns the 4 data bytes present. The expected messages
    // contain a backslash and a zero as two characters, not a NUL byte.
    for (const auto& c : cases) {
        EXPECT_EQ(error_of(read_gltf_bytes(c.bytes)), c.message) << c.what;
    }
    // The binary chunk's message starts B, I, N, backslash, zero.
    EXPECT_EQ(std::string("BIN\\0 chunk").substr(0, 5), std::string({'B', 'I', 'N', '\\', '0'}));
}

TEST(GltfContainer, FileShorterThanItsHeaderSays) {
    TempFolder folder;
    ByteList bytes = glb(MINIMAL, ByteList(64, 7));
    // Dropping the last ten bytes leaves the header's total length larger than the file, giving
    // the same message as for bytes in memory.
    bytes.resize(bytes.size() - 10);
    EXPECT_EQ(error_of(gltf::read_gltf_file(folder.write("cut.glb", bytes))), "could not completely read the object");
    EXPECT_EQ(error_of(gltf::read_gltf_file(folder.path() / "missing.glb")), platform::os_error_text(2));
}

TEST(GltfContainer, JsonChunkPaddedWithNulBytes) {
    // MINIMAL needs one padding byte, which glb writes as a space. Replacing it with NUL must
    // still parse.
    ByteList bytes = glb(MINIMAL);
    // Some writers pad with NUL bytes instead of spaces.
    ASSERT_EQ(bytes.back(), ' ');
    bytes.back() = 0;
    EXPECT_TRUE(read_gltf_bytes(bytes)) << error_of(read_gltf_bytes(bytes));
}

// ---------------------------------------------------------------- JSON faults

TEST(GltfJson, SyntaxFaultsCarryLineAndColumn) {
    const struct {
        std::string_view text;
        const char* ending;
    } cases[] = {
        {"{\"asset\":tru}", " at line 1 column 13"},
        {"{\n  \"asset\": {\n    \"version\": \"2.0\",\n  }\n}", " at line 4 column 3"},
        {"{\"a\":1", " at line 1 column 7"},
        {"{\"a\":1e999}", " at line 1 column "},
        {"", " at line 1 column 1"},
    };
    for (const auto& c : cases) {
        const std::string message = error_of(read_gltf_bytes(bytes_of(c.text)));
        EXPECT_NE(message.find(c.ending), std::string::npos) << c.text << " -> " << message;
        // Messages leave out the parser's exception name and its "last read" detail, keeping only
        // the description and the position.
        EXPECT_EQ(message.find("last read"), std::string::npos) << message;
        EXPECT_EQ(message.find("json.exception"), std::string::npos) << message;
    }
    EXPECT_EQ(error_of(read_gltf_bytes(bytes_of("{\"asset\":tru}"))),
              "syntax error while parsing value - invalid literal at line 1 column 13");
    // A valid JSON value that is not an object is refused, with the position where it starts after
    // the leading space.
    EXPECT_EQ(error_of(read_gltf_bytes(bytes_of(" [1]"))), "the glTF document is not a JSON object at line 1 column 2");
}

TEST(GltfJson, DeepNestingIsRefusedWithoutRecursion) {
    const std::size_t depth = 1000000;
    std::string text = "{\"extras\":";
    text.append(depth, '[');
    text.append(depth, ']');
    text += "}";
    // The prefix {"extras": is 10 characters long and the object is level one, so the bracket at
    // column 10 + k opens level k + 1. The error therefore falls on the bracket at column 10 +
    // MAX_JSON_DEPTH, the first to go past the bound.
    EXPECT_EQ(error_of(read_gltf_bytes(bytes_of(text))),
              "nesting too deep at line 1 column " + std::to_string(10 + gltf::MAX_JSON_DEPTH));
    // Within the bound, extras of any shape are fine.
    std::string fine = R"({"asset":{"version":"2.0"},"extras":)";
    fine.append(100, '[');
    fine.append(100, ']');
    fine += "}";
    // One hundred levels are within the bound, and the contents of extras are not validated.
    EXPECT_TRUE(read_gltf_bytes(bytes_of(fine)));
}

// A document of exactly `values` JSON values (at least 5), most of them in extras, which the
// conversion does not look at.
std::string with_values(std::size_t values) {
    std::string text = R"({"asset":{"version":"2.0"},"extras":[0)";  // five values so far
    for (std::size_t i = 5; i < values; ++i) text += ",0";
    return text + "]}";
}

TEST(GltfJson, AsksToStopEveryFewThousandValuesAndListElements) {
    constexpr std::size_t N = gltf::CANCEL_CHECK_VALUES;
    // The check is asked once per N values: N - 1 values give no asking, N give one, and 3N + 5
    // give three.
    for (const std::size_t values : {N - 1, N, 3 * N + 5}) {
        testing::CancelCounter never;
        ASSERT_TRUE(gltf::parse_gltf_json(bytes_of(with_values(values)), never.check()));
        EXPECT_EQ(never.asked, static_cast<int>(values / N)) << values;
    }
    // N nodes: N + 4 values in the parse, then N list elements in the conversion.
    std::string nodes = R"({"asset":{"version":"2.0"},"nodes":[{})";
    // The root, the asset, its version and the nodes array make four values, plus N node objects.
    // That gives one asking during the parse, and converting the N list elements gives one more.
    for (std::size_t i = 1; i < N; ++i) nodes += ",{}";
    nodes += "]}";
    testing::CancelCounter never;
    const auto document = gltf::parse_gltf_json(bytes_of(nodes), never.check());
    ASSERT_TRUE(document);
    EXPECT_EQ(document->nodes.size(), N);
    EXPECT_EQ(never.asked, 2);

    // A yes stops at once: in the parse, or in the conversion.
    struct Case {
        std::string text;
        int yes_at;
    } cases[] = {{with_values(3 * N), 2}, {with_values(3 * N), 3}, {nodes, 1}, {nodes, 2}};
    for (const Case& c : cases) {
        testing::CancelCounter counter{c.yes_at};
        const auto stopped = gltf::parse_gltf_json(bytes_of(c.text), counter.check());
        ASSERT_FALSE(stopped) << c.yes_at;
        EXPECT_EQ(stopped.error().message, "The preview was cancelled.");
        // The counter must not be asked again after it answered yes.
        EXPECT_EQ(counter.asked, c.yes_at);
    }
}

TEST(GltfJson, AsksToStopWithinALongString) {
    constexpr std::size_t B = gltf::CANCEL_CHECK_BYTES;
    // A handful of values, one of them a string of three and a half times B bytes.
    const std::string text = R"({"asset":{"version":"2.0"},"extras":")" + std::string(3 * B + B / 2, 'x') + R"("})";
    // The few other values are far below CANCEL_CHECK_VALUES, so all three askings come from the
    // string's bytes: 3.5 B bytes pass three multiples of B.
    testing::CancelCounter never;
    ASSERT_TRUE(gltf::parse_gltf_json(bytes_of(text), never.check()));
    EXPECT_EQ(never.asked, 3);
    for (const int yes_at : {1, 2, 3}) {
        testing::CancelCounter counter{yes_at};
        const auto stopped = gltf::parse_gltf_json(bytes_of(text), counter.check());
        ASSERT_FALSE(stopped) << yes_at;
        EXPECT_EQ(stopped.error().message, "The preview was cancelled.");
        EXPECT_EQ(counter.asked, yes_at);
    }
}

// ---------------------------------------------------------------- validation

TEST(GltfValidation, ProblemsByPath) {
    const struct {
        std::string_view members;  // after the asset
        const char* problems;
    } cases[] = {
        {R"("extensionsRequired":["KHR_draco_mesh_compression","EXT_other"])",
         " extensionsRequired[0]: Unsupported extension; extensionsRequired[1]: Unsupported extension;"},
        {R"("nodes":[{"children":[2]},{"mesh":0}])",
         " nodes[0].children[0]: Index out of bounds; nodes[1].mesh: Index out of bounds;"},
        {R"("scenes":[{"nodes":[0]}],"scene":1,"nodes":[{}])", " scene: Index out of bounds;"},
        {R"("accessors":[{"componentType":5124,"count":1,"type":"VEC5"}])",
         " accessors[0].componentType: Invalid value; accessors[0].type: Invalid value;"},
        {R"("accessors":[{"componentType":5126,"type":"SCALAR"}])", " accessors[0].count: Missing data;"},
        {R"("accessors":[{"componentType":5126,"count":1,"type":"SCALAR","normalized":true}])",
         " accessors[0].normalized: Invalid value;"},
        {R"("accessors":[{"componentType":5126,"count":1,"type":"SCALAR","sparse":{"count":1,"indices":{"bufferView":0,"componentType":5126},"values":{}}}])",
         " accessors[0].sparse.indices.bufferView: Index out of bounds; accessors[0].sparse.indices.componentType: "
         "Invalid value; accessors[0].sparse.values.bufferView: Missing data;"},
        {R"("accessors":[{"componentType":5126,"count":4611686018427387904,"type":"VEC4"}])",
         " accessors[0].count: Size exceeds system limits;"},
        {R"("buffers":[{"byteLength":18446744073709551616},{"byteLength":-1},{"byteLength":1.5},{"byteLength":"1"},{}])",
         " buffers[0].byteLength: Size exceeds system limits; buffers[1].byteLength: Invalid value; "
         "buffers[2].byteLength: Invalid value; buffers[3].byteLength: Invalid value; buffers[4].byteLength: Missing "
         "data;"},
        {R"("buffers":[{"byteLength":8}],"bufferViews":[{"buffer":0,"byteOffset":18446744073709551615,"byteLength":2},{"buffer":0,"byteLength":8,"byteStride":6}])",
         " bufferViews[0].byteLength: Size exceeds system limits; bufferViews[1].byteStride: Invalid value;"},
        {R"("meshes":[{"primitives":[{"attributes":{"POSITION":0},"mode":7,"indices":2,"material":0,"targets":[{"POSITION":3}]}]},{}])",
         " meshes[0].primitives[0].attributes.POSITION: Index out of bounds; meshes[0].primitives[0].indices: Index "
         "out of bounds; meshes[0].primitives[0].material: Index out of bounds; meshes[0].primitives[0].mode: Invalid "
         "value; meshes[0].primitives[0].targets[0].POSITION: Index out of bounds; meshes[1].primitives: Missing "
         "data;"},
        {R"("samplers":[{"magFilter":9984,"minFilter":9987,"wrapS":10497,"wrapT":1}])",
         " samplers[0].magFilter: Invalid value; samplers[0].wrapT: Invalid value;"},
        {R"("animations":[{"channels":[{"sampler":1,"target":{"path":"color","node":0}}],"samplers":[{"input":0,"output":0,"interpolation":"CUBIC"}]}])",
         " animations[0].samplers[0].input: Index out of bounds; animations[0].samplers[0].output: Index out of "
         "bounds; animations[0].samplers[0].interpolation: Invalid value; animations[0].channels[0].sampler: Index "
         "out of bounds; animations[0].channels[0].target.node: Index out of bounds; "
         "animations[0].channels[0].target.path: Invalid value;"},
        {R"("materials":[{"pbrMetallicRoughness":{"baseColorFactor":[1,1,1],"baseColorTexture":{"index":0}},"normalTexture":{}}])",
         " materials[0].pbrMetallicRoughness.baseColorFactor: Invalid value; "
         "materials[0].pbrMetallicRoughness.baseColorTexture.index: Index out of bounds; "
         "materials[0].normalTexture.index: Missing data;"},
        {R"("images":[{},{"uri":"a.png","bufferView":0}],"textures":[{"source":2,"sampler":0}])",
         " images[0]: Missing data; images[1].bufferView: Index out of bounds; images[1].bufferView: Invalid value; "
         "textures[0].sampler: Index out of bounds; textures[0].source: Index out of bounds;"},
        {R"("skins":[{"inverseBindMatrices":0,"skeleton":1}],"nodes":[{"matrix":[1,0,0,1],"skin":0,"camera":0}])",
         " nodes[0].camera: Index out of bounds; nodes[0].matrix: Invalid value; skins[0].inverseBindMatrices: Index "
         "out of bounds; skins[0].skeleton: Index out of bounds; skins[0].joints: Missing data;"},
        {R"("nodes":{},"meshes":[3])", " nodes: Invalid value; meshes[0]: Invalid value;"},
    };
    // Each case's members follow the asset, and the message lists every problem found, each as
    // path, colon, kind and semicolon. The order follows the checker's fixed order of members, not
    // the text: skins come after nodes and a texture's sampler before its source. One member can
    // give two problems, as images[1].bufferView does.
    for (const auto& c : cases) {
        // Sizes are checked for overflow. A count of 2^62 with four components per element gives a
        // byte size beyond size_t, and a byteLength of 2^64 does not fit at all. A view offset of
        // 2^64 - 1 plus its length wraps, and this is reported on byteLength.
        const std::string text = "{\"asset\":{\"version\":\"2.0\"}," + std::string(c.members) + "}";
        EXPECT_EQ(error_of(read_gltf_bytes(bytes_of(text))), "invalid glTF:" + std::string(c.problems)) << c.members;
    }
    // When the asset, or its version, is missing, that is the single problem reported.
    EXPECT_EQ(error_of(read_gltf_bytes(bytes_of("{}"))), "invalid glTF: asset: Missing data;");
    EXPECT_EQ(error_of(read_gltf_bytes(bytes_of(R"({"asset":{}})"))), "invalid glTF: asset.version: Missing data;");
}

TEST(GltfValidation, ProblemListIsBounded) {
    std::string text = R"({"asset":{"version":"2.0"},"nodes":[)";
    // Every node points at a mesh that does not exist, which gives one problem per node, 5000 in
    // all.
    for (int i = 0; i < 5000; ++i) text += std::string(i ? "," : "") + R"({"mesh":7})";
    text += "]}";
    const std::string message = error_of(read_gltf_bytes(bytes_of(text)));
    // Only MAX_REPORTED_PROBLEMS entries are kept, each ending in a semicolon. Ending at nodes[99]
    // shows that the first problems are kept and the rest dropped.
    EXPECT_EQ(static_cast<std::size_t>(std::count(message.begin(), message.end(), ';')), gltf::MAX_REPORTED_PROBLEMS);
    EXPECT_TRUE(message.ends_with(" nodes[99].mesh: Index out of bounds;"));
}

TEST(GltfValidation, DocumentModel) {
    const std::string text = R"({
      "asset": {"version": "2.0"}, "scene": 1,
      "scenes": [{"nodes": [0]}, {"nodes": [1, 0]}],
      "nodes": [
        {"children": [1], "mesh": 0, "skin": 0},
        {"matrix": [2,0,0,0, 0,2,0,0, 0,0,2,0, 1,2,3,1]},
        {"translation": [1,2,3], "rotation": [0,0,1,1], "scale": [4,5,6]}
      ],
      "meshes": [{"primitives": [
        {"attributes": {"TEXCOORD_0": 1, "POSITION": 0}, "indices": 2, "material": 0, "mode": 5},
        {"attributes": {"POSITION": 0}}
      ]}],
      "materials": [{"pbrMetallicRoughness": {"baseColorFactor": [0.5, 0.25, 2, 1],
                                              "baseColorTexture": {"index": 0, "texCoord": 1}}}, {}],
      "textures": [{"source": 0, "sampler": 0}, {}],
      "images": [{"bufferView": 0, "mimeType": "image/png"}, {"uri": "a%20b.png"}],
      "samplers": [{"magFilter": 9728, "minFilter": 9986, "wrapS": 33071}, {}],
      "accessors": [
        {"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "byteOffset": 4.0},
        {"componentType": 5123, "normalized": true, "count": 3, "type": "VEC2",
         "sparse": {"count": 1, "indices": {"bufferView": 0, "componentType": 5121},
                    "values": {"bufferView": 0, "byteOffset": 2}}},
        {"bufferView": 0, "componentType": 5125, "count": 3, "type": "SCALAR"}
      ],
      "bufferViews": [{"buffer": 0, "byteOffset": 8, "byteLength": 64, "byteStride": 12}],
      "buffers": [{"byteLength": 80}, {"byteLength": 1, "uri": "data:,x"}],
      "skins": [{"joints": [0, 1], "inverseBindMatrices": 0, "skeleton": 0}],
      "animations": [{"name": "", "channels": [{"sampler": 0, "target": {"node": 2, "path": "rotation"}},
                                             {"sampler": 0, "target": {"path": "weights"}}],
                      "samplers": [{"input": 0, "output": 1, "interpolation": "CUBICSPLINE"}]}, 
                     {"channels": [], "samplers": []}],
      "cameras": [{"type": "perspective"}]
    })";
    // Every reference in the text is in range, so the document passes validation, and the checks
    // below read back the converted model, defaults included.
    auto read = read_gltf_bytes(bytes_of(text));
    ASSERT_TRUE(read) << read.error().message;
    const gltf::Document& d = read->document;
    EXPECT_EQ(d.scene, 1u);
    ASSERT_EQ(d.scenes.size(), 2u);
    // Scene node lists keep the order given in the text.
    EXPECT_EQ(d.scenes[1].nodes, (std::vector<std::size_t>{1, 0}));
    ASSERT_EQ(d.nodes.size(), 3u);
    EXPECT_EQ(d.nodes[0].children, (std::vector<std::size_t>{1}));
    EXPECT_EQ(d.nodes[0].mesh, 0u);
    EXPECT_EQ(d.nodes[0].skin, 0u);
    // A node written without a matrix has none, rather than an identity matrix.
    EXPECT_FALSE(d.nodes[0].matrix);
    ASSERT_TRUE(d.nodes[1].matrix);
    // Element 12 is the thirteenth of the sixteen values as written, which is 1.
    EXPECT_EQ((*d.nodes[1].matrix)[12], 1.0f);
    EXPECT_EQ(d.nodes[2].translation, (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ(d.nodes[2].rotation, (std::array<float, 4>{0, 0, 1, 1}));
    EXPECT_EQ(d.nodes[2].scale, (std::array<float, 3>{4, 5, 6}));
    // Node 1 has a matrix and no rotation, and its rotation is the identity quaternion with w
    // last.
    EXPECT_EQ(d.nodes[1].rotation, (std::array<float, 4>{0, 0, 0, 1}));
    const gltf::Primitive& p = d.meshes[0].primitives[0];
    // Attributes are found by name whatever their order in the text, and an absent name gives
    // nothing.
    EXPECT_EQ(gltf::find_attribute(p, "POSITION"), 0u);
    EXPECT_EQ(gltf::find_attribute(p, "TEXCOORD_0"), 1u);
    EXPECT_EQ(gltf::find_attribute(p, "TEXCOORD_1"), std::nullopt);
    EXPECT_EQ(p.indices, 2u);
    EXPECT_EQ(p.material, 0u);
    EXPECT_EQ(p.mode, gltf::PrimitiveMode::TriangleStrip);
    // A primitive without a mode gets Triangles, and one without a material has none.
    EXPECT_EQ(d.meshes[0].primitives[1].mode, gltf::PrimitiveMode::Triangles);
    EXPECT_FALSE(d.meshes[0].primitives[1].material);
    // Factors are kept as given, including the 2 above one.
    EXPECT_EQ(d.materials[0].base_color_factor, (std::array<float, 4>{0.5f, 0.25f, 2.0f, 1.0f}));
    ASSERT_TRUE(d.materials[0].base_color_texture);
    EXPECT_EQ(d.materials[0].base_color_texture->tex_coord, 1u);
    // An empty material gets an all-ones base colour and no texture.
    EXPECT_EQ(d.materials[1].base_color_factor, (std::array<float, 4>{1, 1, 1, 1}));
    EXPECT_FALSE(d.materials[1].base_color_texture);
    EXPECT_EQ(d.textures[0].source, 0u);
    EXPECT_FALSE(d.textures[1].sampler);
    EXPECT_EQ(d.images[0].buffer_view, 0u);
    EXPECT_EQ(d.images[0].mime_type, "image/png");
    // The image URI is stored as written, with its escape left undecoded.
    EXPECT_EQ(d.images[1].uri, "a%20b.png");
    EXPECT_EQ(d.samplers[0].mag_filter, gltf::FILTER_NEAREST);
    EXPECT_EQ(d.samplers[0].min_filter, gltf::FILTER_NEAREST_MIPMAP_LINEAR);
    EXPECT_EQ(d.samplers[0].wrap_s, gltf::WRAP_CLAMP_TO_EDGE);
    // A wrap mode that is left out defaults to repeat.
    EXPECT_EQ(d.samplers[0].wrap_t, gltf::WRAP_REPEAT);
    EXPECT_FALSE(d.samplers[1].mag_filter);
    // A byteOffset written as 4.0 is accepted as the integer 4.
    EXPECT_EQ(d.accessors[0].byte_offset, 4u);
    EXPECT_EQ(d.accessors[0].type, gltf::AccessorType::Vec3);
    // A sparse accessor may have no view of its own.
    EXPECT_FALSE(d.accessors[1].buffer_view);
    EXPECT_TRUE(d.accessors[1].normalized);
    ASSERT_TRUE(d.accessors[1].sparse);
    EXPECT_EQ(d.accessors[1].sparse->indices.component_type, gltf::ComponentType::U8);
    EXPECT_EQ(d.accessors[1].sparse->values.byte_offset, 2u);
    EXPECT_EQ(d.buffer_views[0].byte_stride, 12u);
    EXPECT_FALSE(d.buffers[0].uri);
    EXPECT_EQ(d.buffers[1].uri, "data:,x");
    EXPECT_EQ(d.skins[0].joints, (std::vector<std::size_t>{0, 1}));
    ASSERT_EQ(d.animations.size(), 2u);
    // An empty name is kept, and it is distinct from an absent one.
    EXPECT_EQ(d.animations[0].name, "");
    EXPECT_FALSE(d.animations[1].name);
    EXPECT_EQ(d.animations[0].samplers[0].interpolation, gltf::Interpolation::CubicSpline);
    EXPECT_EQ(d.animations[0].channels[0].node, 2u);
    EXPECT_EQ(d.animations[0].channels[0].path, gltf::AnimationPath::Rotation);
    // A channel without a target node has none, and validation accepts this.
    EXPECT_FALSE(d.animations[0].channels[1].node);
    // Cameras are counted in camera_count.
    EXPECT_EQ(d.camera_count, 1u);
}

}  // namespace
}  // namespace kalvix
