/*
 * Exercises the STL reader end to end. Helpers turn facet lists into binary or ASCII STL bytes.
 * The fixture saves those bytes to a temporary folder and reads them through read_stl_meshes or
 * load_model, or the bytes go to read_stl through a MemorySource whose read size is chosen. The
 * tests cover shared corners, exact error messages for short binary data and malformed ASCII text,
 * how the first line picks the format, whitespace and layout freedoms, results that do not depend
 * on read size, and the grammar and rounding of parse_stl_number.
 */
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "formats/importers.hpp"
#include "load/load_model.hpp"
#include "model/model.hpp"
#include "formats/stl/stl.hpp"
#include "support/random_decimal.hpp"
#include "support/temp_folder.hpp"

namespace kalvix {
namespace {

namespace fs = std::filesystem;

// One triangle as a binary record stores it: a normal, then the three corners in order.
struct Facet {
    Vec3 normal;
    Vec3 a, b, c;
};

// Writes the low byte first (little-endian), so 12 becomes the bytes 0C 00 00 00.
void put_u32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Each component is written as its raw bit pattern, so -0 and NaN payloads reach the file
// unchanged, which the corner-sharing test depends on.
void put_vec(std::string& out, const Vec3& v) {
    for (float f : v) put_u32(out, std::bit_cast<std::uint32_t>(f));
}

// Binary layout: an 80-byte header, a 4-byte facet count, then 50 bytes per facet (12 floats plus
// 2 attribute bytes), so the cube gives 80 + 4 + 12 × 50 = 684 bytes. Passing count writes a count
// that disagrees with the facets that follow.
std::string binary_stl(const std::vector<Facet>& facets, std::string header = "binary",
                       std::optional<std::uint32_t> count = std::nullopt) {
    // Pads with NULs, or cuts the header, to exactly 80 bytes, so the count always starts at
    // offset 80.
    header.resize(80, '\0');
    std::string out = header;
    put_u32(out, count.value_or(static_cast<std::uint32_t>(facets.size())));
    for (const Facet& f : facets) {
        put_vec(out, f.normal);
        put_vec(out, f.a);
        put_vec(out, f.b);
        put_vec(out, f.c);
        // The two attribute bytes, left zero.
        out += std::string(2, '\0');
    }
    return out;
}

// Nine significant digits are enough for a float to read back to the same value, so the ASCII cube
// parses to the same positions as the binary one.
std::string number(float v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
    return text;
}

// Indents the facet blocks with spaces, the common layout, so the reader must skip leading blanks.
std::string ascii_stl(const std::vector<Facet>& facets) {
    std::string out = "solid cube\n";
    auto vec = [](const Vec3& v) { return number(v[0]) + " " + number(v[1]) + " " + number(v[2]); };
    for (const Facet& f : facets) {
        out += "  facet normal " + vec(f.normal) + "\n    outer loop\n";
        for (const Vec3* v : {&f.a, &f.b, &f.c}) out += "      vertex " + vec(*v) + "\n";
        out += "    endloop\n  endfacet\n";
    }
    return out + "endsolid cube\n";
}

// The unit cube as 12 facets over its 8 corners.
std::vector<Facet> cube() {
    // Corners 0–3 form the bottom square at z = 0 and corners 4–7 form the top square at z = 1, in
    // the same order.
    const std::vector<Vec3> c{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                              {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    // Each row is one triangle as corner indices, two triangles per cube face.
    const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                              {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    std::vector<Facet> facets;
    // Every facet gets the same placeholder normal; the tests compare only positions and
    // triangles.
    for (const auto& f : faces) facets.push_back({{0, 0, 1}, c[f[0]], c[f[1]], c[f[2]]});
    return facets;
}

// Prefixes a "solid" line so the body is read as ASCII STL.
std::string wrap_ascii(const std::string& body) { return "solid t\n" + body; }

// One complete facet with no indentation. A body that ends after it still lacks endsolid, which
// AsciiMessages relies on.
const std::string GOOD_FACET =
    "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\n";

class StlFiles : public ::testing::Test {
protected:
    fs::path write(const std::string& name, const std::string& bytes) { return folder_.write(name, bytes); }

    // The load error of bytes saved as an STL file.
    std::string error_of(const std::string& bytes) {
        // Every call writes the same file name. A success is turned into "<loaded>", so comparing
        // with an expected message fails readably.
        auto result = read_stl_meshes(write("case.stl", bytes));
        return result ? std::string("<loaded>") : result.error().message;
    }

    testing::TempFolder folder_;
};

// chunk is the size of each read that the MemorySource hands out. On failure the error is recorded
// and an empty mesh is returned, so later checks fail instead of crashing.
StlMesh read_memory(const std::string& bytes, std::size_t chunk = STL_BUFFER_SIZE) {
    MemorySource source({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, chunk);
    auto mesh = read_stl(source);
    EXPECT_TRUE(mesh) << mesh.error().message;
    return mesh ? std::move(*mesh) : StlMesh{};
}

// Both formats must give identical indexed meshes with untouched defaults for texture and color.
TEST_F(StlFiles, BinaryAndAsciiCubeGiveTheSameMesh) {
    auto binary = read_stl_meshes(write("b.stl", binary_stl(cube())));
    auto ascii = read_stl_meshes(write("a.stl", ascii_stl(cube())));
    ASSERT_TRUE(binary) << binary.error().message;
    ASSERT_TRUE(ascii) << ascii.error().message;
    ASSERT_EQ(binary->size(), 1u);
    ASSERT_EQ(ascii->size(), 1u);
    const Mesh& b = binary->front();
    const Mesh& a = ascii->front();
    EXPECT_EQ(b.positions.size(), 8u);
    EXPECT_EQ(b.triangles.size(), 12u);
    EXPECT_EQ(a.positions, b.positions);
    EXPECT_EQ(a.triangles, b.triangles);
    // First appearance order: the first facet brings corners 0, 2, 1 of the cube.
    EXPECT_EQ(b.positions[0], (Vec3{0, 0, 0}));
    // The first facet {0, 2, 1} brings corners 0, 2 and 1. So cube corner 2 {1,1,0} gets index 1,
    // corner 1 gets index 2, and the triangle is {0, 1, 2}. The second facet {0, 3, 2} then gives
    // {0, 3, 1}, because only corner 3 is new.
    EXPECT_EQ(b.positions[1], (Vec3{1, 1, 0}));
    EXPECT_EQ(b.triangles[0], (Triangle{0, 1, 2}));
    EXPECT_EQ(b.triangles[1], (Triangle{0, 3, 1}));
    EXPECT_FALSE(b.texture);
    EXPECT_EQ(b.color, DEFAULT_COLOR);
}

// load_model must accept the upper-case extension, add no yaw, and keep the mesh single and
// untextured.
TEST_F(StlFiles, LoadModelGivesOneUntexturedMeshWithoutYaw) {
    for (const auto& bytes : {binary_stl(cube()), ascii_stl(cube())}) {
        auto model = load_model(write("Cube.STL", bytes));
        ASSERT_TRUE(model) << model.error().message;
        EXPECT_EQ(model->yaw_offset, 0.0f);
        ASSERT_EQ(model->meshes.size(), 1u);
        const Mesh& mesh = model->meshes[0];
        EXPECT_EQ(mesh.color, DEFAULT_COLOR);
        EXPECT_FALSE(mesh.texture);
        EXPECT_EQ(mesh.triangles.size(), 12u);
        // Normalised: the unit cube's corners land at ±1/√3.
        const float h = static_cast<float>(0.5 / (std::sqrt(3.0) * 0.5));
        EXPECT_EQ(mesh.positions[0], (Vec3{-h, -h, -h}));
    }
}

TEST_F(StlFiles, CornersAreSharedByBitPattern) {
    const float nan = std::bit_cast<float>(0x7FC00001u);
    // A repeated corner stays a repeated index; -0 differs from 0; one NaN pattern is one vertex.
    const std::vector<Facet> facets{{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}},
                                    {{0, 0, 0}, {-0.0f, 0, 0}, {1, 0, 0}, {nan, 0, 0}},
                                    {{0, 0, 0}, {nan, 0, 0}, {0, 0, 0}, {0, 1, 0}}};
    // Tracing the three facets: {0,0,0},{0,0,0},{1,0,0} gives 0,0,1. Then -0 is new (2), {1,0,0}
    // is 1 and the NaN is new (3). Then NaN is 3, {0,0,0} is 0 and {0,1,0} is new (4). That is
    // five vertices in total.
    const StlMesh mesh = read_memory(binary_stl(facets));
    ASSERT_EQ(mesh.vertices.size(), 5u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(mesh.vertices[2][0]), 0x80000000u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(mesh.vertices[3][0]), 0x7FC00001u);
    const std::vector<Triangle> expected{{0, 0, 1}, {2, 1, 3}, {3, 0, 4}};
    EXPECT_EQ(mesh.facets, expected);

    // The x values +0 and -0 differ, and the third corner differs by z = 1, so three vertices
    // result. A zero normal is also accepted.
    const std::string ascii = wrap_ascii(
        "facet normal 0 0 0\nouter loop\nvertex 0 0 0\nvertex -0.0 0 0\nvertex 0 -0 1\nendloop\nendfacet\n"
        "endsolid\n");
    EXPECT_EQ(read_memory(ascii).vertices.size(), 3u);
}

TEST_F(StlFiles, BinaryFailures) {
    const std::string full = binary_stl(cube());
    // Cuts: 83 bytes stop inside the 4-byte count, the empty file has no header, and one byte
    // short leaves the last facet incomplete.
    EXPECT_EQ(error_of(full.substr(0, 83)), "failed to fill whole buffer");
    EXPECT_EQ(error_of(""), "failed to fill whole buffer");
    EXPECT_EQ(error_of(full.substr(0, full.size() - 1)), "failed to fill whole buffer");
    // A count of 13 asks for one facet more than the 12 present.
    EXPECT_EQ(error_of(binary_stl(cube(), "binary", 13)), "failed to fill whole buffer");
    // A count far beyond the data reserves nothing and fails when the data runs out.
    EXPECT_EQ(error_of(binary_stl(cube(), "binary", 0xFFFFFFFFu)), "failed to fill whole buffer");
    // Bytes after the counted facets are ignored.
    auto extra = read_stl_meshes(write("extra.stl", binary_stl(cube(), "binary", 11) + "trailing"));
    ASSERT_TRUE(extra);
    EXPECT_EQ(extra->front().triangles.size(), 11u);
}

TEST_F(StlFiles, LoadModelRefusesEmptyAndNonFiniteBinaryFiles) {
    // A header with a zero count reads as a valid file, but load_model refuses a mesh with nothing
    // to draw.
    auto empty = load_model(write("empty.stl", binary_stl({})));
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message, "The model has no drawable surface.");

    const float inf = std::numeric_limits<float>::infinity();
    // One corner has an infinite y, which load_model rejects after reading.
    auto infinite = load_model(write("inf.stl", binary_stl({{{0, 0, 1}, {0, 0, 0}, {1, 0, 0}, {0, inf, 0}}})));
    ASSERT_FALSE(infinite);
    EXPECT_EQ(infinite.error().message, "The model contains a non-finite position.");
}

TEST_F(StlFiles, MissingFileGivesTheSystemMessage) {
    auto result = load_model(folder_.path() / "missing.stl");
    ASSERT_FALSE(result);
#ifdef _WIN32
    const std::string suffix = " (os error 2)";
    const std::string& message = result.error().message;
    ASSERT_GT(message.size(), suffix.size());
    EXPECT_EQ(message.substr(message.size() - suffix.size()), suffix);
#else
    EXPECT_EQ(result.error().message, "No such file or directory (os error 2)");
#endif
}

TEST_F(StlFiles, FormatIsDecidedByTheFirstLine) {
    // Everything after the 80-byte header, meaning the count and then the facet records.
    const std::string facets = binary_stl(cube()).substr(80);
    // Pads the header text with spaces, not NULs, to 80 bytes.
    auto header = [](std::string text) {
        text.resize(80, ' ');
        return text;
    };
    struct Case {
        const char* what;
        std::string bytes;
        const char* outcome;  // nullptr: loads as the binary cube
    } cases[] = {
        // Binary files whose header starts with "solid " load as binary when the first line is
        // not valid UTF-8.
        {"solid header, binary data", header("solid binary") + facets, nullptr},
        {"solid header, invalid UTF-8 before the line feed", header("solid \xC3\x28 x\n") + facets, nullptr},
        {"solid header, valid UTF-8 line", header("solid name\n") + facets, "stream did not contain valid UTF-8"},
        {"solid without a blank", "solid\n" + GOOD_FACET + "endsolid\n", "failed to fill whole buffer"},
        {"byte-order mark", "\xEF\xBB\xBFsolid x\n" + GOOD_FACET + "endsolid\n", "failed to fill whole buffer"},
        {"leading blank", " solid x\n" + GOOD_FACET + "endsolid\n", "failed to fill whole buffer"},
        {"no line feed at all", "solid x", "EOF while expecting facet or endsolid."},
    };
    for (const Case& c : cases) {
        auto result = read_stl_meshes(write("format.stl", c.bytes));
        if (!c.outcome) {
            ASSERT_TRUE(result) << c.what << ": " << result.error().message;
            EXPECT_EQ(result->front().triangles.size(), 12u) << c.what;
        } else {
            ASSERT_FALSE(result) << c.what;
            // rfind(outcome, 0) == 0 means the message starts with the expected text, so a message
            // that only begins with it still passes.
            EXPECT_EQ(result.error().message.rfind(c.outcome, 0), 0u) << c.what << ": " << result.error().message;
        }
    }
}

TEST_F(StlFiles, AsciiMessages) {
    // The pieces are joined to stop the text at each stage of a facet, so each stage's EOF and
    // mismatch message is reached.
    const std::string header = "facet normal 0 0 1\n";
    const std::string loop = "outer loop\n";
    const std::string corners = "vertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n";
    struct Case {
        std::string body;
        const char* message;
    } cases[] = {
        {"", "EOF while expecting facet or endsolid."},
        {GOOD_FACET, "EOF while expecting facet or endsolid."},
        {"facet normal 0 0\n", R"(invalid facet header: ["facet", "normal", "0", "0"])"},
        {"facet  normals 0 0 1\n", R"(invalid facet header: ["facet", "normals", "0", "0", "1"])"},
        {"facet normal 0 0 1 2 3 4\n", R"(invalid facet header: ["facet", "normal", "0", "0", "1", "2", "3", "4"])"},
        {"endsolidx\n", R"(invalid facet header: ["endsolidx"])"},
        {header, R"(EOF while expecting ["outer", "loop"])"},
        {header + "outer\tloop extra\n", R"(expected ["outer", "loop"], got ["outer", "loop", "extra"])"},
        {header + "outerloop\n", R"(expected ["outer", "loop"], got ["outerloop"])"},
        {header + loop, "EOF while expecting vertex"},
        {header + loop + "vertex 0 0 0\nvertex 1 0\n", R"(vertex f32 f32 f32, got ["vertex", "1", "0"])"},
        {header + loop + "vertex 0 0 0 0\n", R"(vertex f32 f32 f32, got ["vertex", "0", "0", "0", "0"])"},
        {header + loop + "endloop\n", R"(vertex f32 f32 f32, got ["endloop"])"},
        {header + loop + corners, R"(EOF while expecting ["endloop"])"},
        {header + loop + corners + "vertex 1 1 1\n", R"(expected ["endloop"], got ["vertex", "1", "1", "1"])"},
        {header + loop + corners + "endloop\n", R"(EOF while expecting ["endfacet"])"},
        {header + loop + corners + "endloop\nendsolid\n", R"(expected ["endfacet"], got ["endsolid"])"},
        {"facet normal nan 0 0\n", "expected finite f32, got NaN which is Nan"},
        {"facet normal 0 -NaN 0\n", "expected finite f32, got NaN which is Nan"},
        {"facet normal 0 0 Infinity\n", "expected finite f32, got inf which is Infinite"},
        {header + loop + "vertex 0 -inf 0\n", "expected finite f32, got -inf which is Infinite"},
        {header + loop + "vertex 0 0 1e39\n", "expected finite f32, got inf which is Infinite"},
        {header + loop + "vertex 0 0 -3.4028236e38\n", "expected finite f32, got -inf which is Infinite"},
        {"facet normal 0 x 0\n", "invalid float literal"},
        {header + loop + "vertex 0 0 1,5\n", "invalid float literal"},
        // The first bad number decides.
        {header + loop + "vertex 1e 0 nan\n", "invalid float literal"},
        {header + loop + "vertex inf 0 x\n", "expected finite f32, got inf which is Infinite"},
        {header + "outer \xFF loop\n", "stream did not contain valid UTF-8"},
        {"\n\xE2\x82\n", "stream did not contain valid UTF-8"},
        // Quotes and backslashes in a word are escaped.
        {"fa\"cet nor\\mal\n", R"(invalid facet header: ["fa\"cet", "nor\\mal"])"},
        {"facet\x01 normal\n", R"(invalid facet header: ["facet\u{1}", "normal"])"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_of(wrap_ascii(c.body)), c.message) << c.body;
    }
}

TEST_F(StlFiles, AsciiLayoutFreedoms) {
    struct Case {
        const char* what;
        std::string body;
        std::size_t facets;
    } cases[] = {
        {"blank lines anywhere, CR LF endings",
         "\n  \r\nfacet normal 0 0 0\r\n\n\touter   loop\r\nvertex 0 0 0\n\nvertex 1 0 0\nvertex 0 1 0\n"
         "endloop\n \nendfacet\n\nendsolid\n",
         1},
        {"endsolid with a name and later text", GOOD_FACET + "endsolid name more\n" + GOOD_FACET + "garbage\n", 1},
        {"endsolid ends before anything after it is read", GOOD_FACET + "endsolid\n\xFF\xFE not UTF-8\n", 1},
        {"endsolid without a line feed", GOOD_FACET + GOOD_FACET + "endsolid", 2},
        {"endsolid at once", "endsolid\n", 0},
        {"other white space separates words", "facet\xC2\xA0normal 0 0 0\nouter\xE3\x80\x80loop\n"
                                              "vertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\nendsolid\n",
         1},
        {"number forms", "facet normal +1 -.5 2.\nouter loop\nvertex 1e3 1.5E-2 -0.25e+1\n"
                         "vertex 00012 .0 1e-60\nvertex 0 1 0\nendloop\nendfacet\nendsolid\n",
         1},
    };
    for (const Case& c : cases) {
        const std::string bytes = wrap_ascii(c.body);
        // Uses the default read size.
        MemorySource file({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        auto mesh = read_stl(file);
        ASSERT_TRUE(mesh) << c.what << ": " << mesh.error().message;
        EXPECT_EQ(mesh->facets.size(), c.facets) << c.what;
    }
}

// The same text read in pieces of 1, 7, 50 and 4096 bytes must give exactly the same vertices and
// facets as the default size.
TEST(StlReader, ReadsTheSameWhateverTheReadSizes) {
    // Lines that straddle the buffer, a line longer than the buffer, and many shared corners.
    std::string body;
    for (int i = 0; i < 600; ++i) {
        body += "facet normal 0 0 1\n outer loop\n";
        for (int k = 0; k < 3; ++k) {
            // Corner x values repeat every 50 facets, so many corners are shared across the file.
            body += "  vertex " + std::to_string((i + k) % 50) + ".25 " + std::to_string(k) + " -" +
                    std::to_string(i % 7) + "e-1\n";
        }
        body += " endloop\nendfacet\n";
        // A blank line of 20000 spaces, longer than the read sizes tried.
        if (i == 300) body += std::string(20000, ' ') + "\n";
        // An extra facet with 9000 tabs inside its header and 9000 spaces before a vertex, so 600
        // + 1 = 601 facets.
        if (i == 301) body += "facet" + std::string(9000, '\t') + "normal 1 0 0\nouter loop\n" + std::string(9000, ' ') +
                              "vertex 7 7 7\nvertex 7 7 8\nvertex 7 8 7\nendloop\nendfacet\n";
    }
    const std::string bytes = wrap_ascii(body + "endsolid\n");
    const StlMesh whole = read_memory(bytes);
    EXPECT_EQ(whole.facets.size(), 601u);
    for (std::size_t chunk : {1u, 7u, 50u, 4096u}) {
        const StlMesh pieces = read_memory(bytes, chunk);
        EXPECT_EQ(pieces.vertices, whole.vertices) << chunk;
        EXPECT_EQ(pieces.facets, whole.facets) << chunk;
    }
    // 400 copies of one facet. A chunk of 49 never lines up with the 50-byte records.
    const std::string binary = binary_stl(std::vector<Facet>(400, cube()[3]));
    for (std::size_t chunk : {1u, 49u, 8192u}) EXPECT_EQ(read_memory(binary, chunk).facets.size(), 400u);
}

TEST(StlReader, AsciiNumbersAreThoseOfTheirWords) {
    // Every corner distinct, so the vertex list follows the words; long and short numbers, with
    // and without point and exponent, in and across buffers.
    std::mt19937_64 random(11);
    // Builds a random number word: an optional sign, 1–24 digits, and a point placed before digit
    // `point`. `point == digits` puts it at the end ("123."), and `digits + 1` leaves it out. An
    // optional exponent follows.
    auto word = [&] {
        std::string w = random() % 3 == 0 ? "-" : (random() % 5 == 0 ? "+" : "");
        const int digits = 1 + static_cast<int>(random() % 24);
        const int point = static_cast<int>(random() % (digits + 2));
        for (int d = 0; d < digits; ++d) {
            if (d == point) w.push_back('.');
            w.push_back(static_cast<char>('0' + random() % 10));
        }
        if (point == digits) w.push_back('.');
        if (random() % 2) {
            w += random() % 2 ? "e" : "E";
            const int sign = static_cast<int>(random() % 3);
            w += sign == 0 ? "" : (sign == 1 ? "+" : "-");
            // Well inside the f32 range: overflow has its own message.
            w += std::to_string(random() % (sign == 2 ? 40 : 12));
        }
        return w;
    };
    std::vector<std::string> xs;
    std::string body;
    for (int f = 0; f < 3000; ++f) {
        // Normals get random words too, though only vertex x values are checked.
        body += "facet normal " + word() + " 0 " + word() + "\n outer loop\n";
        for (int k = 0; k < 3; ++k) {
            xs.push_back(word());
            // The y and z values are the facet and corner numbers, so no two corners are equal and
            // vertex i is the i-th word.
            body += std::string(static_cast<std::size_t>(random() % 12), ' ') + "vertex " + xs.back() + " " +
                    std::to_string(f) + " " + std::to_string(k) + "\n";
        }
        body += " endloop\nendfacet\n";
    }
    const StlMesh mesh = read_memory(wrap_ascii(body + "endsolid\n"));
    ASSERT_EQ(mesh.vertices.size(), xs.size());
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const std::string& w = xs[i];
        // The leading '+' is skipped because std::from_chars does not accept it.
        const std::size_t skip = w[0] == '+' ? 1 : 0;
        float expected = 0.0f;
        const auto parsed = std::from_chars(w.data() + skip, w.data() + w.size(), expected);
        // Words that from_chars reports as out of range are skipped, since they give no reference
        // value.
        if (parsed.ec == std::errc::result_out_of_range) continue;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(mesh.vertices[i][0]), std::bit_cast<std::uint32_t>(expected)) << w;
    }
}

// value starts at 42 so a parser that succeeds without writing a value is caught.
TEST(StlNumbers, Grammar) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* word;
        float value;
    } valid[] = {
        {"0", 0.0f},          {"-0", -0.0f},          {"+1", 1.0f},          {"1.", 1.0f},
        {".5", 0.5f},         {"-.5e1", -5.0f},       {"1E+2", 100.0f},      {"007", 7.0f},
        {"0.1", 0.1f},        {"3.4028235e38", 3.4028235e38f},                {"1e-50", 0.0f},
        {"-1e-50", -0.0f},    {"1e999999999999", inf}, {"1e-45", 1e-45f},    {"INF", inf},
        {"-Infinity", -inf},  {"iNf", inf},
        {"1.00000005960464477539062500000000000000000000000000001", 1.0000001f},
        {"0.0000000000000000000000000000000000000000000000000000001e55", 1.0f},
    };
    for (const Case& c : valid) {
        float value = 42.0f;
        ASSERT_TRUE(parse_stl_number(c.word, value)) << c.word;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(value), std::bit_cast<std::uint32_t>(c.value)) << c.word;
    }
    float nan = 0.0f;
    // NaN is accepted in any case and with a sign, but without a payload in parentheses.
    EXPECT_TRUE(parse_stl_number("NaN", nan) && std::isnan(nan));
    EXPECT_TRUE(parse_stl_number("+nan", nan) && std::isnan(nan));
    // Rejected: empty or lone signs and points, exponents without digits, doubled points or signs,
    // hex, suffixes, partial "infinity", a leading blank, a comma, and a non-ASCII character.
    for (const char* word : {"", "+", "-", ".", "e5", ".e5", "1e", "1e+", "1.5.", "1..5", "0x10", "1f", "in",
                             "infinit", "nan(1)", "--1", "+-1", " 1", "1,5", "١"}) {
        float value;
        EXPECT_FALSE(parse_stl_number(word, value)) << word;
    }
}

TEST(StlNumbers, RoundCorrectlyToF32) {
    // Random decimals of every length around the f32 and f64 shortcuts, checked against the
    // library's correctly rounded conversion.
    std::mt19937_64 random(7);
    for (int i = 0; i < 200000; ++i) {
        const std::string word = testing::random_decimal(random, 20, 45);
        float expected = 0.0f;
        const auto parsed = std::from_chars(word.data(), word.data() + word.size(), expected);
        // Only words that the standard library converts without error serve as references.
        if (parsed.ec != std::errc()) continue;
        float value;
        ASSERT_TRUE(parse_stl_number(word, value)) << word;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(value), std::bit_cast<std::uint32_t>(expected)) << word;
    }
    // Exactly halfway between two f32 values: ties go to the even one, and a digit more decides.
    float value;
    // 16777217 = 2^24 + 1 lies halfway between 16777216 and 16777218, whose spacing is 2. The tie
    // goes to the even significand, 16777216.
    ASSERT_TRUE(parse_stl_number("16777217", value));
    EXPECT_EQ(value, 16777216.0f);
    // 16777219 lies halfway between 16777218 and 16777220, and the even one is 16777220.
    ASSERT_TRUE(parse_stl_number("16777219", value));
    EXPECT_EQ(value, 16777220.0f);
    // A single nonzero digit after the point lifts the value above halfway, so it rounds up to
    // 16777218.
    ASSERT_TRUE(parse_stl_number("16777217.000000001", value));
    EXPECT_EQ(value, 16777218.0f);
}

}  // namespace
}  // namespace kalvix
