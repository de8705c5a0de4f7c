/*
 * Tests the OBJ and MTL readers, the conversion of parsed OBJ models into meshes, and the file
 * import that connects them. Text tests hand strings to parse_obj together with a material-loader
 * callback backed by an in-memory map. Each mtllib statement calls that loader, and the result
 * feeds usemtl lookups. File tests write into a temporary folder and go through load_model,
 * read_obj_meshes or load_material_file, so path resolution, reading budgets and user-facing
 * messages are checked there. Only one test changes process state (the current folder), and it
 * restores it before asserting.
 */
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <tuple>

#include "load/load_model.hpp"
#include "formats/importers.hpp"
#include "formats/obj/obj.hpp"
#include "formats/obj/obj_reader.hpp"
#include "formats/gltf/gltf_scene.hpp"
#include "platform/file.hpp"
#include "support/temp_folder.hpp"

namespace kalvix {
namespace {

namespace fs = std::filesystem;
using obj::ObjError;

using TempDir = testing::TempFolder;

// Libraries by name, as the callback would find them.
using Libraries = std::map<std::string, std::string, std::less<>>;

// The callback captures the map by reference, so the map must outlive every call of the loader;
// here each loader is used inside the full expression that makes or names its map.
obj::MaterialLoader loader_for(const Libraries& libraries) {
    return [&libraries](std::string_view name) -> std::expected<obj::MtlLibrary, ObjError> {
        // The map's comparator std::less<> is transparent, so find takes the string_view directly
        // without building a std::string.
        const auto found = libraries.find(name);
        // An unknown name is reported exactly as a file that could not be opened.
        if (found == libraries.end()) return std::unexpected(ObjError::OpenFileFailed);
        // Errors from parse_mtl pass through unchanged as the loader's own error.
        return obj::parse_mtl(found->second);
    };
}

// With the default empty map every mtllib fails with OpenFileFailed; as MaterialOutcome shows,
// that lands in the result's materials field and does not fail the parse.
std::expected<obj::ObjContents, ObjError> parse(std::string_view text, const Libraries& libraries = {}) {
    return obj::parse_obj(text, loader_for(libraries));
}

// Returns an empty ObjModel on failure so the caller's own expectations fail instead of the test
// dereferencing an error.
obj::ObjModel only_model(std::string_view text) {
    auto contents = parse(text);
    EXPECT_TRUE(contents) << text;
    if (!contents) return {};
    EXPECT_EQ(contents->models.size(), 1u) << text;
    // Moves the first model out; the count check above still reports a mismatch when more than one
    // model was made.
    return contents->models.empty() ? obj::ObjModel{} : std::move(contents->models.front());
}

// Both helpers turn a braced list into a vector, so EXPECT_EQ compares vector with vector and
// prints both on failure.
std::vector<float> floats(std::initializer_list<float> values) { return values; }
std::vector<std::uint32_t> indices(std::initializer_list<std::uint32_t> values) { return values; }

// The texts are indexed by the enum's numeric value, so their order must follow the declaration
// order of ObjError.
TEST(ObjReader, ErrorTexts) {
    const char* texts[] = {"open file failed",
                           "read error",
                           "unrecognized character",
                           "position parse error",
                           "normal parse error",
                           "texcoord parse error",
                           "face parse error",
                           "material parse error",
                           "invalid object name",
                           "invalid polygon",
                           "face vertex index out of bounds",
                           "face texcoord index out of bounds",
                           "face normal index out of bounds",
                           "face vertex color index out of bounds",
                           "mutually exclusive load options",
                           "generic failure"};
    // The bound 16 must equal the number of texts; a new error code needs a new text and a larger
    // bound.
    for (int code = 0; code < 16; ++code) {
        EXPECT_EQ(obj::error_text(static_cast<ObjError>(code)), texts[code]) << code;
    }
}

// Each case must fail with exactly its code, not merely fail; the three valid vertices let face
// cases fail only on the face itself.
TEST(ObjReader, MalformedInputGivesItsCode) {
    const std::string three = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    const struct {
        std::string text;
        ObjError error;
    } cases[] = {
        {"v 1 2\n", ObjError::PositionParseError},
        {"v\n", ObjError::PositionParseError},
        {"v 1 2 x\n", ObjError::PositionParseError},
        {"v 1 2 3x\n", ObjError::PositionParseError},
        {"v 1 2 3 4 5 6 7 8\n", ObjError::PositionParseError},
        {"v 1,5 2 3\n", ObjError::PositionParseError},
        {"vn 1 2\n", ObjError::NormalParseError},
        {"vn 1 2 3 4\n", ObjError::NormalParseError},
        {"vt\n", ObjError::TexcoordParseError},
        {"vt 1 2 3 4\n", ObjError::TexcoordParseError},
        {three + "f 1 x 3\n", ObjError::FaceParseError},
        {three + "f 1/ 2 3\n", ObjError::FaceParseError},
        {three + "f 1// 2 3\n", ObjError::FaceParseError},
        {three + "f 1.0 2 3\n", ObjError::FaceParseError},
        {three + "f 1 2 3/\n", ObjError::FaceParseError},
        {"f\n", ObjError::InvalidPolygon},
        {"f # nothing\n", ObjError::InvalidPolygon},
        {"usemtl\n", ObjError::MaterialParseError},
        {"usemtl \t \n", ObjError::MaterialParseError},
        {"o\n", ObjError::InvalidObjectName},
        {"o  \t\n", ObjError::InvalidObjectName},
        {"f 1 2 3\n", ObjError::FaceVertexOutOfBounds},
        {three + "f 1 2 4\n", ObjError::FaceVertexOutOfBounds},
        {three + "f 0 1 2\n", ObjError::FaceVertexOutOfBounds},
        {three + "f -4 1 2\n", ObjError::FaceVertexOutOfBounds},
        {three + "f 1 2 99999999999999999999999\n", ObjError::FaceVertexOutOfBounds},
        {three + "vt 0 0\nf 1/1 2/2 3/1\n", ObjError::FaceTexcoordOutOfBounds},
        {three + "vt 0 0\nf 1/-2 2/1 3/1\n", ObjError::FaceTexcoordOutOfBounds},
        {three + "vn 0 0 1\nf 1//1 2//2 3//1\n", ObjError::FaceNormalOutOfBounds},
        {three + "f 1/1/1 2 3\n", ObjError::FaceTexcoordOutOfBounds},
        // Faces of one or two corners make nothing, but they still must name what exists.
        {three + "f 1 7\n", ObjError::FaceVertexOutOfBounds},
        // The first faulty line decides.
        {"v 1 2\n# \xFF\n", ObjError::PositionParseError},
        {"# \xFF\nv 1 2\n", ObjError::ReadError},
    };
    // Notable outcomes: an index too large for any integer still reports out of bounds rather than
    // a parse error; "f 1/1/1" with no vt present fails on the texture coordinate before the
    // normal; and of the last two cases, whichever faulty line comes first decides between
    // PositionParseError and ReadError.
    for (const auto& c : cases) {
        auto result = parse(c.text);
        ASSERT_FALSE(result) << c.text;
        EXPECT_EQ(result.error(), c.error) << c.text;
    }
}

// Every bad sequence sits between two valid vertex lines, so the failure can only come from the
// encoding check, which also covers comments and group names whose content is otherwise ignored.
TEST(ObjReader, LinesMustBeUtf8) {
    const char* invalid[] = {
        "# caf\xE9 in a legacy code page\n",  // Latin-1
        "# \xC0\xAF overlong\n",
        "# \xED\xA0\x80 surrogate\n",
        "# \xF4\x90\x80\x80 beyond U+10FFFF\n",
        "# cut short \xE2\x82\n",
        "# cut short at the end \xE2\x82",
        "# stray continuation \x80\n",
        "g grp\xF0\x9F\x98\n",
    };
    for (const char* text : invalid) {
        // The case without a newline is still followed by the appended vertex line, so its
        // truncated sequence is checked against the next byte.
        auto result = parse(std::string("v 0 0 0\n") + text + "v 1 1 1\n");
        ASSERT_FALSE(result) << text;
        EXPECT_EQ(result.error(), ObjError::ReadError) << text;
    }
    // Valid text of any script passes, wherever it sits.
    auto valid = parse("# caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xE4\xB8\xAD\xE6\x96\x87\n"
                       "o \xE7\x89\xA9\xE4\xBD\x93\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    // Valid multi-byte text is accepted both in a comment and as an object name.
    ASSERT_TRUE(valid);
}

TEST(ObjReader, LineFormsOfEverydayFiles) {
    // Byte order mark, CRLF, tabs, comments, blank lines, unknown statements, no final newline.
    const std::string text =
        "\xEF\xBB\xBFv 0 0 0\r\n"
        "# a comment\r\n"
        "\r\n"
        "   \t\n"
        "v\t1 0 0 # trailing comment\n"
        "s off\nvp 0.5\ncstype bezier\nmaplib x.map\n"
        "  v 0 1 0\n"
        "vt 0.5\nvt 0.5 0.5\nvt 0.5 0.5 0\n"
        "l 1 2\np 1\n"
        "f\t1  2\t 3 # comment";
    // Only three positions and one triangle come out: the byte order mark is skipped before the
    // first v, vt lines of one to three values are accepted, and l, p and unknown statements
    // contribute nothing.
    const auto model = only_model(text);
    EXPECT_EQ(model.positions, floats({0, 0, 0, 1, 0, 0, 0, 1, 0}));
    EXPECT_EQ(model.indices, indices({0, 1, 2}));
}

// Each number written as a position, read back through a face that uses it.
std::vector<float> read_numbers(const std::vector<std::string>& numbers) {
    // Each number gets its own position line, and a face of one repeated index makes that position
    // appear in the output as a single vertex, since all three corners are the same combination.
    std::string text;
    for (const auto& n : numbers) text += "v " + n + " 0 0\n";
    // OBJ indices start at 1, so face i names the i-th line written above.
    for (std::size_t i = 1; i <= numbers.size(); ++i) {
        text += "f " + std::to_string(i) + " " + std::to_string(i) + " " + std::to_string(i) + "\n";
    }
    auto contents = parse(text);
    EXPECT_TRUE(contents);
    std::vector<float> values;
    if (!contents) return values;
    const auto& positions = contents->models.at(0).positions;
    // The stride of 3 picks the x component, which holds the number under test; y and z are always
    // 0.
    for (std::size_t i = 0; i < positions.size(); i += 3) values.push_back(positions[i]);
    return values;
}

TEST(ObjReader, NumberForms) {
    const float inf = std::numeric_limits<float>::infinity();
    // For example, 16777217 lies halfway between the floats 16777216 and 16777218, and
    // ties-to-even picks 16777216; 16777219 lies halfway between 16777218 and 16777220, and picks
    // 16777220.
    const std::vector<std::pair<std::string, float>> cases = {
        {"1", 1.0f},
        {"-1", -1.0f},
        {"+1.5", 1.5f},
        {".5", 0.5f},
        {"-.5", -0.5f},
        {"5.", 5.0f},
        {"1e3", 1000.0f},
        {"1E-3", 0.001f},
        {"1.5e+2", 150.0f},
        {"0.1", 0.1f},
        {"000123.2500", 123.25f},
        {"3.4028235e38", 3.4028235e38f},
        {"1e39", inf},
        {"-1e39", -inf},
        {"1e-50", 0.0f},
        {"1.4e-45", std::numeric_limits<float>::denorm_min()},
        {"16777217", 16777216.0f},  // halfway: ties to even
        {"16777219", 16777220.0f},
        {"0.30000001192092896", 0.3f},
        {"123456789012345678901234567890", 1.2345679e29f},
        {"inf", inf},
        {"-Infinity", -inf},
    };
    std::vector<std::string> texts;
    for (const auto& c : cases) texts.push_back(c.first);
    const auto values = read_numbers(texts);
    ASSERT_EQ(values.size(), cases.size());
    // Exact float equality is intended: each expected value is the correctly rounded result.
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(values[i], cases[i].second) << cases[i].first;

    // The sign bit must survive both an explicit negative zero and a negative value that
    // underflows to zero.
    const auto signed_zero = read_numbers({"-0", "-0.0e5", "-1e-50"});
    for (float z : signed_zero) EXPECT_TRUE(z == 0.0f && std::signbit(z));
    // NaN is accepted when reading; it is compared with isnan because NaN never equals itself.
    EXPECT_TRUE(std::isnan(read_numbers({"nan"}).at(0)));

    // Each rejected form must give PositionParseError, the error for the statement the number sits
    // in.
    for (const char* bad : {"1.2.3", "--1", "+-1", "0x10", "1e", "1e+", "e5", ".", "-", "1..", "one"}) {
        auto result = parse(std::string("v ") + bad + " 0 0\n");
        ASSERT_FALSE(result) << bad;
        EXPECT_EQ(result.error(), ObjError::PositionParseError) << bad;
    }
}

// The fixed seed makes the 20000 texts the same on every run, so a failure can be reproduced.
TEST(ObjReader, NumbersRoundToTheNearestFloat) {
    // Decimal texts of many shapes, each compared bit for bit with the standard library's exact
    // conversion; this covers the halfway cases that must not be rounded twice.
    std::mt19937_64 random(12345);
    std::vector<std::string> texts;
    char buffer[64];
    for (int i = 0; i < 20000; ++i) {
        // The magnitude is a power of ten from 10^-20 to 10^19.
        const double magnitude = std::pow(10.0, static_cast<int>(random() % 40) - 20);
        // Before scaling, the value lies in [-1, 1] in steps of one millionth.
        const double value = (static_cast<double>(random() % 2000001) - 1000000.0) / 1000000.0 * magnitude;
        const int precision = static_cast<int>(random() % 18);
        // Cycles through exponent, fixed and shortest formats with 0 to 17 digits; fixed format of
        // a tiny value yields texts such as "-0.000".
        const char* format = (i % 3 == 0) ? "%.*e" : (i % 3 == 1) ? "%.*f" : "%.*g";
        std::snprintf(buffer, sizeof buffer, format, precision, value);
        texts.emplace_back(buffer);
    }
    // Exactly halfway between two floats, and a hair either side.
    for (std::uint32_t bits : {0x3F800000u, 0x4B7FFFFFu, 0x3DCCCCCDu, 0x42F6E979u}) {
        // Widening a float to double is exact, and the sum of two neighbouring floats halved still
        // fits in a double, so the midpoint is exact before printing.
        const double low = std::bit_cast<float>(bits);
        const double high = std::bit_cast<float>(bits + 1);
        // The midpoint is written with 17 significant digits and with 40, and the double just
        // below it with 17, giving texts on and beside the rounding boundary.
        std::snprintf(buffer, sizeof buffer, "%.17g", (low + high) / 2);
        texts.emplace_back(buffer);
        std::snprintf(buffer, sizeof buffer, "%.40g", (low + high) / 2);
        texts.emplace_back(buffer);
        std::snprintf(buffer, sizeof buffer, "%.17g", std::nextafter((low + high) / 2, 0.0));
        texts.emplace_back(buffer);
    }
    const auto values = read_numbers(texts);
    ASSERT_EQ(values.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        float expected = 0;
        const auto& t = texts[i];
        // from_chars into float is the reference because it rounds correctly; the error check
        // makes sure the reference accepted the text at all.
        const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), expected);
        ASSERT_EQ(ec, std::errc()) << t;
        // Comparing bits rather than values catches a one-unit difference and tells -0 from +0.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(values[i]), std::bit_cast<std::uint32_t>(expected)) << t;
    }
}

// A polygon of corners c0..cn becomes triangles (c0, ci, ci+1); the five-corner face gives
// (0,1,2), (0,2,3), (0,3,4).
TEST(ObjReader, TriangulatesAsFanAndDropsPointsAndLines) {
    const std::string four = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 2 0\n";
    EXPECT_EQ(only_model(four + "f 1 2 3 4\n").indices, indices({0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(only_model(four + "f 1 2 3 4 5\n").indices, indices({0, 1, 2, 0, 2, 3, 0, 3, 4}));
    // Points and lines, as faces or as their own statements, make no vertices at all.
    const auto lines = only_model(four + "f 1\nf 1 2\nl 1 2 3\np 4\nf 3 4 5\n");
    EXPECT_EQ(lines.positions, floats({1, 1, 0, 0, 1, 0, 0, 2, 0}));
    EXPECT_EQ(lines.indices, indices({0, 1, 2}));
}

// A vertex is keyed by its whole index triple, including which parts are absent.
TEST(ObjReader, OneVertexPerCombinationOfIndices) {
    const auto model = only_model(
        "v 1 0 0\nv 2 0 0\nv 3 0 0\nv 4 0 0\nv 5 0 0\n"
        "vt 0 0\nvt 1 1\nvn 0 0 1\n"
        "f 1/1/1 2/1/1 3/1/1\n"
        "f 1/2/1 3/1/1 4/1/1\n"  // position 1 with another texture coordinate is another vertex
        "f 1 1/1 1//1\n");       // as are the forms without one or the other
    // Trace: face 1 makes 0, 1, 2; in face 2, 1/2/1 is new (3), 3/1/1 reuses 2, and 4/1/1 is new
    // (4); in face 3, 1, 1/1 and 1//1 are three new keys, 5, 6 and 7.
    EXPECT_EQ(model.positions, floats({1, 0, 0, 2, 0, 0, 3, 0, 0, 1, 0, 0, 4, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0}));
    EXPECT_EQ(model.indices, indices({0, 1, 2, 3, 2, 4, 5, 6, 7}));
}

TEST(ObjReader, NegativeIndicesCountBackFromTheLatest) {
    const auto model = only_model(
        "v 1 0 0\nv 2 0 0\nv 3 0 0\nvt 0 0\nvt 1 1\n"
        "f -3/-2 -2/-1 -1/-1\n"
        "v 4 0 0\n"
        "f -1/1 1/1 2/2\n");
    // The second face reuses the vertices (1, 1) and (2, 2) of the first.
    EXPECT_EQ(model.positions, floats({1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0}));
    // The first face resolves -3/-2 to position 1 with vt 1; after v 4, -1 means position 4, which
    // is new (3), while 1/1 and 2/2 match the first face's corners 0 and 1.
    EXPECT_EQ(model.indices, indices({0, 1, 2, 3, 0, 1}));
}

// Forty combinations on one position check that the lookup keeps them apart and that vertices are
// numbered in first-use order.
TEST(ObjReader, ManyCombinationsOfOnePosition) {
    // One position used with 40 texture coordinates, each combination several times over.
    std::string text = "v 0 0 0\n";
    for (int i = 0; i < 40; ++i) text += "vt 0 0\n";
    std::mt19937 random(7);
    std::vector<int> used;
    for (int face = 0; face < 300; ++face) {
        text += "f";
        for (int corner = 0; corner < 3; ++corner) {
            // Texture indices run from 1 to 40.
            const int vt = static_cast<int>(random() % 40) + 1;
            used.push_back(vt);
            text += " 1/" + std::to_string(vt);
        }
        text += "\n";
    }
    const auto model = only_model(text);
    std::map<int, std::uint32_t> vertex_of;
    for (std::size_t i = 0; i < used.size(); ++i) {
        // size() is evaluated before the insertion, so a new texcoord gets the next number, while
        // try_emplace leaves an existing entry untouched and a repeat maps to its first vertex.
        const auto [entry, made] = vertex_of.try_emplace(used[i], static_cast<std::uint32_t>(vertex_of.size()));
        EXPECT_EQ(model.indices.at(i), entry->second) << i;
    }
    // One vertex per distinct texcoord used, three floats each.
    EXPECT_EQ(model.positions.size(), 3 * vertex_of.size());
}

TEST(ObjReader, ModelsEndAtObjectsGroupsAndMaterialChanges) {
    const Libraries libraries{{"lib.mtl", "newmtl red\nKd 1 0 0\nnewmtl green\nKd 0 1 0\n"}};
    auto contents = parse(
        "mtllib lib.mtl\n"
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n"
        "o A\nf 1 2 3\n"                 // the "o" starts nothing new: no faces yet
        "g B\nf 1 2 3\n"                 // ends A
        "usemtl red\nf 1 2 3\n"          // ends B: from none to red
        "usemtl red\nf 2 3 4\n"          // the same material: no new model
        "usemtl green\nusemtl red\n"     // ends the red model; then a change with nothing pending
        "f 1 2 3\n"
        "usemtl unknown\nf 1 2 3\n"      // ends red: to none
        "o C\ng D\n",                    // ends the last; the model left is empty
        libraries);
    ASSERT_TRUE(contents);
    const auto& models = contents->models;
    // Pairs of (material index, triangle count); red is index 0, an unknown material name gives no
    // material rather than an error, and the trailing "o C" and "g D" leave one empty model at the
    // end.
    const std::vector<std::pair<std::optional<std::size_t>, std::size_t>> expected = {
        {std::nullopt, 1}, {std::nullopt, 1}, {0, 2}, {0, 1}, {std::nullopt, 1}, {std::nullopt, 0}};
    ASSERT_EQ(models.size(), expected.size());
    for (std::size_t i = 0; i < models.size(); ++i) {
        EXPECT_EQ(models[i].material, expected[i].first) << i;
        EXPECT_EQ(models[i].indices.size(), 3 * expected[i].second) << i;
    }
    // Each model numbers its own vertices.
    EXPECT_EQ(models[1].indices, indices({0, 1, 2}));
    // The red model's faces 1 2 3 and 2 3 4 use four positions, renumbered 0 to 3, so it holds 12
    // floats.
    EXPECT_EQ(models[2].indices, indices({0, 1, 2, 1, 2, 3}));
    EXPECT_EQ(models[2].positions.size(), 12u);
}

TEST(ObjReader, MaterialLibraryNames) {
    std::vector<std::string> names;
    // The recording loader returns an empty library, so only the names passed to it are checked.
    const obj::MaterialLoader record = [&names](std::string_view name) -> std::expected<obj::MtlLibrary, ObjError> {
        names.emplace_back(name);
        return obj::MtlLibrary{};
    };
    auto contents = obj::parse_obj(
        "mtllib a.mtl\n"
        "mtllib   my library.mtl \t\n"
        "mtllib\tb.mtl\n"  // a tab is not the space that starts the name
        "mtllib\t c.mtl\n"
        "mtllib\n"
        "mtllib a.mtl b.mtl\n"
        "mtllib d.mtl\xC2\xA0\n",
        record);
    ASSERT_TRUE(contents);
    // The loader runs once per statement, even for an empty name and for a repeated one; spaces
    // inside a name are kept, and surrounding whitespace is trimmed, including the trailing
    // multi-byte character after d.mtl.
    EXPECT_EQ(names, (std::vector<std::string>{"a.mtl", "my library.mtl", "", "c.mtl", "", "a.mtl b.mtl", "d.mtl"}));
}

// The parse itself succeeds in every case; materials holds either the joined list or an error.
TEST(ObjReader, MaterialOutcome) {
    const Libraries libraries{
        {"ab.mtl", "newmtl a\nKd 0.1 0.1 0.1\nnewmtl b\nKd 0.2 0.2 0.2\n"},
        {"c.mtl", "newmtl c\nKd 0.3 0.3 0.3\n"},
        {"empty.mtl", "# no materials\n"},
        {"broken.mtl", "newmtl x\nKd 1 2\n"},
        {"legacy.mtl", "# caf\xE9\n"},
    };
    const struct {
        const char* text;
        std::optional<ObjError> error;
        std::size_t materials;
    } cases[] = {
        {"", std::nullopt, 0},
        {"mtllib empty.mtl\n", std::nullopt, 0},
        {"mtllib missing.mtl\n", ObjError::OpenFileFailed, 0},
        {"mtllib broken.mtl\n", ObjError::MaterialParseError, 0},
        {"mtllib legacy.mtl\nmtllib broken.mtl\n", ObjError::MaterialParseError, 0},  // the last failure
        {"mtllib broken.mtl\nmtllib legacy.mtl\n", ObjError::ReadError, 0},
        {"mtllib empty.mtl\nmtllib missing.mtl\n", ObjError::OpenFileFailed, 0},
        {"mtllib missing.mtl\nmtllib c.mtl\n", std::nullopt, 1},
        {"mtllib c.mtl\nmtllib broken.mtl\n", std::nullopt, 1},
        {"mtllib ab.mtl\nmtllib c.mtl\n", std::nullopt, 3},
    };
    // In these cases an error appears only when no materials were collected and some library
    // failed, and it is the last failure; a failure next to a library that loaded is dropped.
    for (const auto& c : cases) {
        auto contents = parse(c.text, libraries);
        ASSERT_TRUE(contents) << c.text;
        if (c.error) {
            ASSERT_FALSE(contents->materials) << c.text;
            EXPECT_EQ(contents->materials.error(), *c.error) << c.text;
        } else {
            ASSERT_TRUE(contents->materials) << c.text;
            EXPECT_EQ(contents->materials->size(), c.materials) << c.text;
        }
    }

    // Libraries are joined in order; a name means what the libraries loaded so far define.
    auto contents = parse(
        "v 0 0 0\nv 1 0 0\nv 0 1 0\n"
        "usemtl c\nf 1 2 3\n"
        "mtllib ab.mtl\nmtllib c.mtl\n"
        "o x\nf 1 2 3\n"
        "usemtl c\nf 1 2 3\n"
        "usemtl b\nf 1 2 3\n",
        libraries);
    ASSERT_TRUE(contents);
    // The first usemtl runs before any library defines c, so it resolves to none, and model 1
    // after "o x" keeps that; once ab and c are joined, a is 0, b is 1 and c is 2.
    ASSERT_EQ(contents->models.size(), 4u);
    EXPECT_EQ(contents->models[0].material, std::nullopt);
    EXPECT_EQ(contents->models[1].material, std::nullopt);
    EXPECT_EQ(contents->models[2].material, 2u);
    EXPECT_EQ(contents->models[3].material, 1u);
    ASSERT_TRUE(contents->materials);
    EXPECT_EQ((*contents->materials)[2].diffuse, (Vec3{0.3f, 0.3f, 0.3f}));
}

// A later definition of the same name appends a new entry and the name map points at it, so the
// list has five entries while the map has four names.
TEST(MtlReader, DiffuseColours) {
    auto library = obj::parse_mtl(
        "# comment\n"
        "newmtl plain\n"
        "Ka 1 1 1\nKs 0 0 0\nNs 10\nd 0.5\nillum 2\nmap_Kd tex.png\n"
        "newmtl grey\n\tKd 0.25\n"
        "newmtl spectral\nKd spectral curve.rfl 1.0\n"
        "newmtl my material\nKd 0.1 0.2 0.3\n"
        "newmtl plain\nKd 1 1 1\n");
    ASSERT_TRUE(library);
    ASSERT_EQ(library->materials.size(), 5u);
    // A material without Kd, or with a Kd in the spectral form, has no diffuse colour and is not
    // an error; a single Kd value fills all three channels.
    EXPECT_EQ(library->materials[0].diffuse, std::nullopt);
    EXPECT_EQ(library->materials[1].diffuse, (Vec3{0.25f, 0.25f, 0.25f}));
    EXPECT_EQ(library->materials[2].diffuse, std::nullopt);
    EXPECT_EQ(library->materials[3].diffuse, (Vec3{0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(library->names.at("my material"), 3u);
    EXPECT_EQ(library->names.at("plain"), 4u);  // the later definition

    // Kd before any newmtl, an empty newmtl, a wrong value count and a non-numeric value are
    // material errors; bad UTF-8 is a read error.
    const struct {
        const char* text;
        ObjError error;
    } cases[] = {
        {"Kd 1 1 1\n", ObjError::MaterialParseError},
        {"newmtl\n", ObjError::MaterialParseError},
        {"newmtl a\nKd 1 2\n", ObjError::MaterialParseError},
        {"newmtl a\nKd 1 2 3 4\n", ObjError::MaterialParseError},
        {"newmtl a\nKd red\n", ObjError::MaterialParseError},
        {"newmtl a\n# \xFE\n", ObjError::ReadError},
    };
    for (const auto& c : cases) {
        auto result = obj::parse_mtl(c.text);
        ASSERT_FALSE(result) << c.text;
        EXPECT_EQ(result.error(), c.error) << c.text;
    }
}

// The long group line is far bigger than the small chunks, and chunk sizes of 1 and 2 split the
// byte order mark and the CR LF pairs, so line assembly across reads is checked against the
// whole-text result.
TEST(ObjReader, ReadsTheSameInAnyChunkSize) {
    std::string long_line = "g";
    for (int i = 0; i < 500; ++i) long_line += " name" + std::to_string(i);
    const std::string text = "\xEF\xBB\xBFv 0 0 0\r\nv 1 0 0\r\n" + long_line +
                             "\r\nv 0 1 0\nv 1 1 0\nvt 0.5 0.5\n\n"
                             "f 1/1 2/1 3/1 4/1\r\ng a\nf -1 -2 -3";
    auto whole = parse(text);
    ASSERT_TRUE(whole);
    for (std::size_t chunk : {1, 2, 3, 7, 64, 1000}) {
        auto pieces = obj::parse_obj(text, loader_for({}), chunk);
        ASSERT_TRUE(pieces) << chunk;
        ASSERT_EQ(pieces->models.size(), whole->models.size()) << chunk;
        for (std::size_t i = 0; i < whole->models.size(); ++i) {
            EXPECT_EQ(pieces->models[i].positions, whole->models[i].positions) << chunk;
            EXPECT_EQ(pieces->models[i].indices, whole->models[i].indices) << chunk;
        }
    }
    // The group line before any face starts nothing, and "g a" ends the first model, which holds
    // the fanned quad.
    ASSERT_EQ(whole->models.size(), 2u);
    EXPECT_EQ(whole->models[0].indices, indices({0, 1, 2, 0, 2, 3}));
}

// Diffuse channels are clamped to [0, 1]: 1.5 becomes 1, -0.25 becomes 0, NaN and -inf become 0,
// and +inf becomes 1; no diffuse colour, or an index past the list (4), gives DEFAULT_COLOR.
TEST(ObjModelToMesh, ColourChoiceAndLimits) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<obj::ObjMaterial> materials = {
        {std::nullopt}, {Vec3{1.5f, -0.25f, 0.5f}}, {Vec3{nan, inf, -inf}}, {Vec3{0.2f, 0.4f, 0.6f}}};
    const struct {
        std::optional<std::size_t> material;
        Vec3 color;
    } cases[] = {
        {std::nullopt, DEFAULT_COLOR}, {0, DEFAULT_COLOR},         {1, Vec3{1.0f, 0.0f, 0.5f}},
        {2, Vec3{0.0f, 1.0f, 0.0f}},   {3, Vec3{0.2f, 0.4f, 0.6f}}, {4, DEFAULT_COLOR},
    };
    for (const auto& c : cases) {
        // Aggregate order is positions, indices, then material.
        obj::ObjModel model{{0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}, c.material};
        const Mesh mesh = obj_model_to_mesh(std::move(model), materials);
        // 99 only labels the no-material case in failure output.
        EXPECT_EQ(mesh.color, c.color) << (c.material ? *c.material : 99);
        EXPECT_EQ(mesh.positions, (std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
        EXPECT_EQ(mesh.triangles, (std::vector<Triangle>{{0, 1, 2}}));
        // OBJ meshes get no texture here.
        EXPECT_FALSE(mesh.texture);
    }
}

TEST(ObjModelToMesh, LeftoverValuesAreIgnored) {
    // Floats that do not fill a whole triple, and indices that do not fill a whole triangle, are
    // dropped.
    EXPECT_EQ(chunk_positions(floats({1, 2, 3, 4, 5, 6, 7, 8})), (std::vector<Vec3>{{1, 2, 3}, {4, 5, 6}}));
    EXPECT_TRUE(chunk_positions(floats({1, 2})).empty());
    const std::vector<std::uint32_t> list = {0, 1, 2, 3, 4, 5, 6};
    EXPECT_EQ(triangle_list(list), (std::vector<Triangle>{{0, 1, 2}, {3, 4, 5}}));

    // Empty models still become meshes, so mesh i corresponds to model i.
    std::vector<obj::ObjModel> models(3);
    models[1] = {{0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}, std::nullopt};
    const auto meshes = obj_models_to_meshes(std::move(models), {});
    ASSERT_EQ(meshes.size(), 3u);
    EXPECT_TRUE(meshes[0].triangles.empty());
    EXPECT_EQ(meshes[1].triangles.size(), 1u);
}

// ------------------------------------------------------------------------------------------------
// From files

const char* const SQUARES =
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
    "usemtl red\nf 1 2 3\n";

// Collects each mesh's colour in mesh order for a single comparison.
std::vector<Vec3> colours(const Model& model) {
    std::vector<Vec3> result;
    for (const Mesh& mesh : model.meshes) result.push_back(mesh.color);
    return result;
}

TEST(ImportObj, MissingFileGivesTheSystemsMessage) {
    TempDir dir;
    auto result = read_obj_meshes(dir.path() / "absent.obj");
    ASSERT_FALSE(result);
    // The message is the platform's text for the code the open failed with, and that text ends
    // with the code itself.
    EXPECT_EQ(result.error().message, platform::os_error_text(2));
    EXPECT_TRUE(result.error().message.ends_with(" (os error 2)")) << result.error().message;
}

TEST(ImportObj, ObjectsAndMaterialsBecomeColouredMeshes) {
    TempDir dir;
    dir.write("lib.mtl", "newmtl red\nKd 1 0 0\nnewmtl odd\nKd 1.5 -0.25 0.5\nnewmtl bare\nNs 4\n");
    const auto path = dir.write("m.obj",
                                "mtllib lib.mtl\n"
                                "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvn 0 0 1\nvt 0 0\n"
                                "o first\nusemtl red\nf 1/1/1 2/1/1 3/1/1 4/1/1\n"
                                "usemtl odd\nf 1 2 3\n"
                                "o second\nusemtl bare\nf 1 3 4\n"
                                "o third\nusemtl nowhere\nf 2 3 4\n");
    auto model = load_model(path);
    ASSERT_TRUE(model) << model.error().message;
    EXPECT_EQ(model->yaw_offset, 0.0f);
    // "o first" with two usemtl statements gives two meshes; odd is clamped to (1, 0, 0.5); bare
    // has no Kd, and an undefined name falls back to DEFAULT_COLOR.
    EXPECT_EQ(colours(*model), (std::vector<Vec3>{{1, 0, 0}, {1, 0, 0.5f}, DEFAULT_COLOR, DEFAULT_COLOR}));
    EXPECT_EQ(model->meshes[0].triangles, (std::vector<Triangle>{{0, 1, 2}, {0, 2, 3}}));
    // The corner (0, 0, 0) expected at (-h, -h, 0) fits moving the square's centre (0.5, 0.5) to
    // the origin and scaling the corner's distance of about 0.7071 up to 1.
    const float h = 0.70710677f;
    EXPECT_EQ(model->meshes[0].positions[0], (Vec3{-h, -h, 0}));
}

// Only names that resolve inside the OBJ file's folder or its subfolders load; parent escapes,
// backslashes, absolute paths, drive or stream forms, a folder, an empty name and broken text all
// leave the default colour, yet the load succeeds.
TEST(ImportObj, LibrariesThatFailNeverFailTheLoad) {
    TempDir dir;
    const std::string red = "newmtl red\nKd 1 0 0\n";
    dir.write("outside.mtl", red);
    dir.write("in/good.mtl", red);
    dir.write("in/my lib.mtl", red);
    dir.write("in/mats/sub.mtl", red);
    dir.write("in/mat\xC3\xA9riau.mtl", red);
    dir.write("in/broken.mtl", "newmtl red\nKd 1 0\n");
    // The folder is named like a library so that opening a folder is also tested.
    fs::create_directories(dir.path() / "in" / "folder.mtl");
    const std::string outside = (dir.path() / "outside.mtl").string();
    const struct {
        std::string libraries;
        bool red;
    } cases[] = {
        {"mtllib good.mtl\n", true},
        {"mtllib missing.mtl\n", false},
        {"mtllib ../outside.mtl\n", false},
        {"mtllib sub/../../outside.mtl\n", false},
        {"mtllib ..\\outside.mtl\n", false},
        {"mtllib " + outside + "\n", false},
        {"mtllib C:outside.mtl\n", false},
        {"mtllib good.mtl:stream\n", false},
        {"mtllib broken.mtl\n", false},
        {"mtllib folder.mtl\n", false},
        {"mtllib\n", false},
        {"mtllib my lib.mtl\n", true},
        {"mtllib mats/sub.mtl\n", true},
        {"mtllib ./good.mtl\n", true},
        {"mtllib mat\xC3\xA9riau.mtl\n", true},
        {"mtllib missing.mtl\nmtllib good.mtl\n", true},
        {"mtllib good.mtl\nmtllib broken.mtl\n", true},
    };
    for (const auto& c : cases) {
        // The same OBJ file is rewritten for each case, so its folder stays in/.
        const auto path = dir.write("in/m.obj", c.libraries + SQUARES);
        auto model = load_model(path);
        ASSERT_TRUE(model) << c.libraries << model.error().message;
        EXPECT_EQ(model->meshes.at(0).color, (c.red ? Vec3{1, 0, 0} : DEFAULT_COLOR)) << c.libraries;
    }
}

TEST(ImportObj, LibrariesShareOneReadingBudget) {
    TempDir dir;
    const std::string red = "newmtl red\nKd 1 0 0\n";
    dir.write("lib.mtl", red);
    dir.write("empty.mtl", "");
    const fs::path obj_path = dir.path() / "m.obj";

    // The budget is shared and shrinks by the bytes each library reads: an exact fit leaves 0, an
    // empty file still loads at 0, and a further read fails with ReadError.
    std::uint64_t budget = red.size();
    auto library = load_material_file(obj_path, "lib.mtl", budget);
    ASSERT_TRUE(library);
    EXPECT_EQ(library->materials.at(0).diffuse, (Vec3{1, 0, 0}));
    EXPECT_EQ(budget, 0u);
    EXPECT_TRUE(load_material_file(obj_path, "empty.mtl", budget));
    auto spent = load_material_file(obj_path, "lib.mtl", budget);
    ASSERT_FALSE(spent);
    EXPECT_EQ(spent.error(), ObjError::ReadError);

    budget = red.size() - 1;
    // One byte short of the library's size is enough to fail.
    EXPECT_FALSE(load_material_file(obj_path, "lib.mtl", budget));

    // Far below the budget of a load, the same library may be named again and again.
    const auto path = dir.write("m.obj", "mtllib lib.mtl\nmtllib lib.mtl\nmtllib lib.mtl\n" + std::string(SQUARES));
    // Through load_model the same library named three times still loads, so its own budget covers
    // repeats.
    auto model = load_model(path);
    ASSERT_TRUE(model) << model.error().message;
    EXPECT_EQ(model->meshes.at(0).color, (Vec3{1, 0, 0}));
}

TEST(ImportObj, BareFileNameFindsItsLibraryInTheCurrentFolder) {
    TempDir dir;
    dir.write("lib.mtl", "newmtl red\nKd 1 0 0\n");
    dir.write("m.obj", std::string("mtllib lib.mtl\n") + SQUARES);
    const fs::path before = fs::current_path();
    // With a bare file name the OBJ file's folder is the current folder, where the library is
    // looked up.
    fs::current_path(dir.path());
    auto model = load_model("m.obj");
    // The current folder is restored before any assertion, since a failing ASSERT returns at once
    // and would leave it changed for later tests.
    fs::current_path(before);
    ASSERT_TRUE(model) << model.error().message;
    EXPECT_EQ(model->meshes.at(0).color, (Vec3{1, 0, 0}));
}

// Parser errors reach the user as their error_text; a model without triangles, or with a NaN
// position or one that overflowed to infinity, is rejected at load even though the reader accepts
// those numbers.
TEST(ImportObj, FailuresReachTheUser) {
    TempDir dir;
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\n", "The model has no drawable surface."},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2\np 3\n", "The model has no drawable surface."},
        {"# Mod\xE8le export\xE9\nv 0 0 0\n", "read error"},
        {"v 0 0 0\nf 1 2 3\n", "face vertex index out of bounds"},
        {"v 0 0 nan\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "The model contains a non-finite position."},
        {"v 0 0 1e39\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "The model contains a non-finite position."},
    };
    for (const auto& c : cases) {
        auto model = load_model(dir.write("m.obj", c.text));
        ASSERT_FALSE(model) << c.text;
        EXPECT_EQ(model.error().message, c.message) << c.text;
    }
}

}  // namespace
}  // namespace kalvix
