// The studio's font atlas as Dear ImGui builds it, with the studio's face and the system's faces
// (fontconfig on Linux, GDI under Windows): every character of the texts shown has a glyph of its
// own, and a character no face has is drawn as U+FFFD, never as "?". Needs Japanese, Thai and
// Devanagari faces on the system (setup.sh installs them for the tests).
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <iostream>
#include <string>
#include <vector>

#include "studio/studio_atlas.hpp"
#include "studio/studio_font.hpp"
#include "support/japanese_names.hpp"

namespace kalvix::studio {
namespace {

constexpr std::array<float, 2> SIZES{13.0f, 20.0f};
// The texture side that graphics drivers commonly allow.
constexpr int TEXTURE_LIMIT = 16384;

const std::vector<std::string> SHOWN = {
    "Привет (Cyrillic)",
    "Καλημέρα κόσμε (Greek)",
    "Příliš žluťoučký kůň (Czech)",
    "歩く・走る (Japanese)",
    "kalvix Studio 0.1.3 | 歩く Ωμέγα Жук čeština.glb",
    "Unable to open /tmp/missing \xEF\xBF\xBD ščť Ж 歩.glb. No such file or directory (os error 2)",
};

struct ImGuiContextScope {
    ImGuiContextScope() { ImGui::CreateContext(); }
    ~ImGuiContextScope() { ImGui::DestroyContext(); }
};

// Whether the glyph's box in the atlas has any ink.
bool has_ink(const ImFontAtlas& atlas, const ImFontGlyph& glyph) {
    const int x0 = static_cast<int>(glyph.U0 * static_cast<float>(atlas.TexWidth));
    const int x1 = static_cast<int>(glyph.U1 * static_cast<float>(atlas.TexWidth));
    const int y0 = static_cast<int>(glyph.V0 * static_cast<float>(atlas.TexHeight));
    const int y1 = static_cast<int>(glyph.V1 * static_cast<float>(atlas.TexHeight));
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            if (atlas.TexPixelsAlpha8[y * atlas.TexWidth + x] > 128) return true;
        }
    }
    return false;
}

TEST(StudioAtlas, EveryCharacterShownHasItsOwnGlyph) {
    ImGuiContextScope context;
    GlyphPlanner planner(embedded_face(), system_font_source());
    for (const auto& text : SHOWN) planner.note(text);
    ImFontAtlas atlas;
    StudioAtlas builder(TEXTURE_LIMIT);
    const auto fonts = builder.build(atlas, planner.plan(), planner.by_priority(), SIZES);
    ASSERT_EQ(fonts.size(), SIZES.size());
    ASSERT_GE(planner.plan().faces.size(), 2u) << "a Japanese face of the system (fonts-ipafont-gothic)";
    for (const ImFont* font : fonts) {
        EXPECT_EQ(font->FallbackChar, 0xFFFD);
        for (const auto& text : SHOWN) {
            for (const char32_t c : atlas_characters(text)) {
                const ImFontGlyph* glyph = font->FindGlyphNoFallback(static_cast<ImWchar>(c));
                ASSERT_NE(glyph, nullptr) << "U+" << std::hex << static_cast<unsigned>(c) << " in " << text;
                if (c != ' ') {
                    EXPECT_TRUE(has_ink(atlas, *glyph)) << "U+" << std::hex << static_cast<unsigned>(c);
                }
            }
        }
    }
    // The studio's own face draws what it has: Latin, Greek, Cyrillic; the system's the Japanese.
    for (const char32_t c : {U'П', U'λ', U'ř', U'ů'}) EXPECT_NE(planner.face_of(c), nullptr);
    EXPECT_EQ(planner.face_of(U'П'), planner.plan().faces[0].face.get());
    EXPECT_NE(planner.face_of(U'歩'), nullptr);
    EXPECT_NE(planner.face_of(U'歩'), planner.plan().faces[0].face.get());
    for (const auto& face : planner.plan().faces) std::cout << "face: " << face.face->name() << '\n';
}

TEST(StudioAtlas, ACharacterNoFaceHasIsTheReplacementGlyph) {
    ImGuiContextScope context;
    struct Case {
        const char* what;
        bool system_faces;
    };
    for (const Case c : {Case{"with the system's faces", true}, Case{"with the studio's face alone", false}}) {
        GlyphPlanner planner(embedded_face(), c.system_faces ? system_font_source() : nullptr);
        // U+FDD0 is a noncharacter: no face has it. Without the system's faces, no Japanese either.
        planner.note("\xEF\xB7\x90 歩");
        ImFontAtlas atlas;
        StudioAtlas builder(TEXTURE_LIMIT);
        const auto fonts = builder.build(atlas, planner.plan(), planner.by_priority(), SIZES);
        ASSERT_EQ(fonts.size(), SIZES.size()) << c.what;
        // U+FFFD comes from a face found for other characters, or is painted.
        EXPECT_TRUE(c.system_faces || planner.plan().paint_replacement) << c.what;
        for (ImFont* font : fonts) {
            const ImFontGlyph* replacement = font->FindGlyphNoFallback(0xFFFD);
            ASSERT_NE(replacement, nullptr) << c.what;
            EXPECT_TRUE(has_ink(atlas, *replacement)) << c.what;
            EXPECT_EQ(font->FindGlyphNoFallback(0xFDD0), nullptr) << c.what;
            EXPECT_EQ(font->FindGlyph(0xFDD0), replacement) << c.what;
            EXPECT_EQ(font->FallbackChar, 0xFFFD) << c.what;
            if (!c.system_faces) {
                EXPECT_EQ(font->FindGlyph(0x6B69), replacement) << c.what;
            }
        }
    }
}

// The rows of the glyph's ink as drawn, from the top of the line: first and one past the last.
std::pair<float, float> ink_rows(const ImFontAtlas& atlas, const ImFontGlyph& glyph) {
    const int x0 = static_cast<int>(glyph.U0 * static_cast<float>(atlas.TexWidth));
    const int x1 = static_cast<int>(glyph.U1 * static_cast<float>(atlas.TexWidth));
    const int y0 = static_cast<int>(glyph.V0 * static_cast<float>(atlas.TexHeight));
    const int y1 = static_cast<int>(glyph.V1 * static_cast<float>(atlas.TexHeight));
    int first = -1;
    int last = -1;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            if (atlas.TexPixelsAlpha8[y * atlas.TexWidth + x] > 128) {
                if (first < 0) first = y;
                last = y;
                break;
            }
        }
    }
    return {glyph.Y0 + static_cast<float>(first - y0), glyph.Y0 + static_cast<float>(last + 1 - y0)};
}

// A face whose ascent minus descent is twice its usual distance from its em (Thai and
// Devanagari faces have tall ones): the studio's own glyphs with the hhea table's ascent and
// descent doubled. Merged into the studio's face, its letters are drawn as tall as the studio's
// own, on the same baseline, at both sizes.
TEST(StudioAtlas, AMergedFaceIsSizedByItsEm) {
    ImGuiContextScope context;
    const auto real = studio_font();
    ByteList tall(real.begin(), real.end());
    const auto u16 = [&](std::size_t at) { return static_cast<std::size_t>(tall[at] << 8 | tall[at + 1]); };
    for (std::size_t i = 0; i < u16(4); ++i) {
        const std::size_t record = 12 + i * 16;
        if (std::string_view(reinterpret_cast<const char*>(&tall[record]), 4) != "hhea") continue;
        const std::size_t hhea = u16(record + 8) << 16 | u16(record + 10);
        for (const std::size_t at : {hhea + 4, hhea + 6}) {
            const auto doubled = static_cast<std::uint16_t>(static_cast<std::int16_t>(u16(at)) * 2);
            tall[at] = static_cast<unsigned char>(doubled >> 8);
            tall[at + 1] = static_cast<unsigned char>(doubled & 0xFF);
        }
    }
    const auto tall_face = freetype_face("tall", std::move(tall), 0);
    ASSERT_NE(tall_face, nullptr);
    const FaceMetrics metrics = tall_face->metrics();
    EXPECT_EQ(metrics.ascent - metrics.descent, 2 * (1854 + 434));

    const std::vector<char32_t> letters = {'H', 'g', 'x'};
    AtlasPlan alone;
    alone.faces = {FacePlan{embedded_face(), letters}};
    alone.paint_replacement = true;
    AtlasPlan merged = alone;
    merged.faces = {FacePlan{embedded_face(), {' '}}, FacePlan{tall_face, letters}};
    ImFontAtlas alone_atlas;
    ImFontAtlas merged_atlas;
    StudioAtlas alone_builder(TEXTURE_LIMIT);
    StudioAtlas merged_builder(TEXTURE_LIMIT);
    const auto alone_fonts = alone_builder.build(alone_atlas, alone, {}, SIZES);
    const auto merged_fonts = merged_builder.build(merged_atlas, merged, {}, SIZES);
    ASSERT_EQ(alone_fonts.size(), SIZES.size());
    ASSERT_EQ(merged_fonts.size(), SIZES.size());
    for (std::size_t size = 0; size < SIZES.size(); ++size) {
        for (const char32_t c : letters) {
            const ImFontGlyph* own = alone_fonts[size]->FindGlyphNoFallback(static_cast<ImWchar>(c));
            const ImFontGlyph* other = merged_fonts[size]->FindGlyphNoFallback(static_cast<ImWchar>(c));
            ASSERT_NE(own, nullptr);
            ASSERT_NE(other, nullptr);
            const auto [own_top, own_bottom] = ink_rows(alone_atlas, *own);
            const auto [top, bottom] = ink_rows(merged_atlas, *other);
            const std::string what = std::to_string(static_cast<int>(SIZES[size])) + " px '" + static_cast<char>(c) + "'";
            EXPECT_NEAR(bottom - top, own_bottom - own_top, 1.0f) << what;
            EXPECT_NEAR(bottom, own_bottom, 1.0f) << what;
        }
    }
}

// The same with the system's own Thai and Devanagari faces (setup.sh installs Loma and Lohit
// Devanagari for the tests), whose ascents stand far above their em: a Thai consonant stands as
// tall as a Latin x, a Devanagari letter with its headline as a capital.
TEST(StudioAtlas, ThaiAndDevanagariStandAsTallAsLatin) {
    ImGuiContextScope context;
    GlyphPlanner planner(embedded_face(), system_font_source());
    planner.note("xH \u0E01\u0E19 \u0915\u0928");
    ImFontAtlas atlas;
    StudioAtlas builder(TEXTURE_LIMIT);
    const auto fonts = builder.build(atlas, planner.plan(), planner.by_priority(), SIZES);
    ASSERT_EQ(fonts.size(), SIZES.size());
    for (const char32_t c : {U'\u0E01', U'\u0915'}) {
        ASSERT_NE(planner.face_of(c), nullptr) << "a Thai and a Devanagari face (fonts-tlwg-loma-ttf, fonts-lohit-deva)";
        std::cout << "face: " << planner.face_of(c)->name() << '\n';
    }
    const auto height = [&](const ImFont& font, char32_t c) {
        const auto [top, bottom] = ink_rows(atlas, *font.FindGlyphNoFallback(static_cast<ImWchar>(c)));
        return bottom - top;
    };
    for (std::size_t size = 0; size < SIZES.size(); ++size) {
        const ImFont& font = *fonts[size];
        for (const auto& [c, latin] : {std::pair{U'\u0E01', U'x'}, {U'\u0E19', U'x'}, {U'\u0915', U'H'}, {U'\u0928', U'H'}}) {
            EXPECT_NEAR(height(font, c), height(font, latin), 1.0f)
                << static_cast<int>(SIZES[size]) << " px U+" << std::hex << static_cast<unsigned>(c);
            std::cout << static_cast<int>(SIZES[size]) << " px: U+" << std::hex << static_cast<unsigned>(c) << std::dec
                      << " " << height(font, c) << " px of ink, " << static_cast<char>(latin) << " " << height(font, latin)
                      << '\n';
        }
    }
}

// Clip names with thousands of ideographs against a texture limit of 1024 (drivers allow 16384,
// where the same happens at a high display scale with tens of thousands): the atlas stays within
// the limit; the fixed texts and the texts of the latest frame, in the order shown, keep their
// glyphs while they fit, and the rest are drawn as U+FFFD.
TEST(StudioAtlas, StaysWithinTheTextureLimit) {
    ImGuiContextScope context;
    constexpr int LIMIT = 1024;
    GlyphPlanner planner(embedded_face(), system_font_source());
    const auto names = [&](char32_t first, int count) {
        for (int name = 0; name < count / 20; ++name) {
            std::u32string text(U"clip ");
            for (int i = 0; i < 20; ++i) text += static_cast<char32_t>(first + static_cast<char32_t>(name * 20 + i));
            std::string utf8;
            for (const char32_t c : text) {
                if (c < 0x80) {
                    utf8 += static_cast<char>(c);
                } else {
                    utf8 += static_cast<char>(0xE0 | c >> 12);
                    utf8 += static_cast<char>(0x80 | (c >> 6 & 0x3F));
                    utf8 += static_cast<char>(0x80 | (c & 0x3F));
                }
            }
            planner.note(utf8);
        }
    };
    // An earlier file's clip names, then this frame's texts: a title, then 4000 ideographs.
    planner.begin_frame();
    names(0x4E00, 2000);
    planner.begin_frame();
    planner.note("kalvix Studio 0.1.3 | \u6B69\u304F.glb");
    names(0x6000, 4000);
    const AtlasPlan& plan = planner.plan();
    const std::vector<char32_t> priority = planner.by_priority();
    ImFontAtlas atlas;
    StudioAtlas builder(LIMIT);
    const auto fonts = builder.build(atlas, plan, priority, SIZES);
    ASSERT_EQ(fonts.size(), SIZES.size());
    EXPECT_LE(atlas.TexWidth, LIMIT);
    EXPECT_LE(atlas.TexHeight, LIMIT);
    std::cout << "atlas " << atlas.TexWidth << " x " << atlas.TexHeight << " within " << LIMIT << '\n';
    for (ImFont* font : fonts) {
        const ImFontGlyph* replacement = font->FindGlyphNoFallback(0xFFFD);
        ASSERT_NE(replacement, nullptr);
        EXPECT_TRUE(has_ink(atlas, *replacement));
        for (char32_t c = FIRST_BASE_CHARACTER; c <= LAST_BASE_CHARACTER; ++c) {
            if (is_control(c)) continue;
            EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr) << static_cast<unsigned>(c);
        }
        // The glyphs kept are the first of the order (of those a face has), some hundreds of this
        // frame's names.
        std::vector<char32_t> drawn;
        for (const char32_t c : priority) {
            if (planner.face_of(c)) drawn.push_back(c);
        }
        std::size_t kept = 0;
        while (kept < drawn.size() && font->FindGlyphNoFallback(static_cast<ImWchar>(drawn[kept]))) ++kept;
        EXPECT_GT(kept, 500u);
        EXPECT_LT(kept, 4000u);
        for (std::size_t i = kept; i < drawn.size(); ++i) {
            ASSERT_EQ(font->FindGlyph(static_cast<ImWchar>(drawn[i])), replacement) << i;
        }
        EXPECT_NE(font->FindGlyphNoFallback(0x6B69), nullptr);
        EXPECT_EQ(font->FindGlyph(0x4E00), replacement) << "the earlier file's";
    }
}

// A face's file made editable: big-endian fields set where they are read, its tables found by
// their tags, its glyphs by their characters.
struct Sfnt {
    ByteList bytes;

    std::uint32_t get16(std::size_t at) const { return std::uint32_t{bytes.at(at)} << 8 | bytes.at(at + 1); }
    std::uint32_t get32(std::size_t at) const { return get16(at) << 16 | get16(at + 2); }
    void put16(std::size_t at, std::uint32_t value) {
        bytes.at(at) = static_cast<std::uint8_t>(value >> 8);
        bytes.at(at + 1) = static_cast<std::uint8_t>(value);
    }
    void put32(std::size_t at, std::uint32_t value) {
        put16(at, value >> 16);
        put16(at + 2, value & 0xFFFF);
    }
    std::size_t tables() const { return get16(4); }
    std::string_view tag(std::size_t i) const { return {reinterpret_cast<const char*>(&bytes.at(12 + 16 * i)), 4}; }
    // The directory record of the table: its start at 8, its length at 12.
    std::size_t record(std::string_view wanted) const {
        for (std::size_t i = 0; i < tables(); ++i) {
            if (tag(i) == wanted) return 12 + 16 * i;
        }
        throw std::runtime_error("no table " + std::string(wanted));
    }
    std::size_t table(std::string_view tag) const { return get32(record(tag) + 8); }
    std::size_t glyphs() const { return get16(table("maxp") + 4); }
    // Where loca says the glyph starts.
    std::size_t glyph(std::size_t glyph) const {
        const std::size_t loca = table("loca");
        return table("glyf") + (get16(table("head") + 50) == 0 ? 2 * get16(loca + 2 * glyph) : get32(loca + 4 * glyph));
    }
    void set_glyph_offset(std::size_t glyph, std::uint32_t offset) {
        const std::size_t loca = table("loca");
        if (get16(table("head") + 50) == 0) {
            put16(loca + 2 * glyph, offset / 2);
        } else {
            put32(loca + 4 * glyph, offset);
        }
    }
    // Points every encoding record of the character map at this offset from its table.
    void point_map_at(std::size_t offset) {
        const std::size_t cmap = table("cmap");
        for (std::size_t i = 0; i < get16(cmap + 2); ++i) put32(cmap + 4 + 8 * i + 4, static_cast<std::uint32_t>(offset));
    }
    // Ends exactly where the face does, so that a read past it is one AddressSanitizer sees.
    ByteList done() {
        bytes.shrink_to_fit();
        return std::move(bytes);
    }
};

ByteList read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return ByteList(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The glyph FreeType finds for the character in an intact face; 0 when it finds none.
std::size_t glyph_of(const ByteList& bytes, char32_t c) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::size_t glyph = 0;
    if (FT_Init_FreeType(&library) == 0) {
        if (FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face) == 0) {
            if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0) glyph = FT_Get_Char_Index(face, c);
            FT_Done_Face(face);
        }
        FT_Done_FreeType(library);
    }
    return glyph;
}

// Fields in order, big-endian.
struct Fields {
    ByteList bytes;
    Fields& u8(std::uint32_t value) {
        bytes.push_back(static_cast<std::uint8_t>(value));
        return *this;
    }
    Fields& u16(std::uint32_t value) { return u8(value >> 8).u8(value); }
    Fields& u32(std::uint32_t value) { return u16(value >> 16).u16(value & 0xFFFF); }
    Fields& append(const ByteList& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
};

// A face file of the tables (tags in order), each at a four-byte boundary.
ByteList sfnt(std::uint32_t version, const std::vector<std::pair<std::string, ByteList>>& tables) {
    Fields file;
    file.u32(version).u16(static_cast<std::uint32_t>(tables.size())).u16(0).u16(0).u16(0);
    std::size_t at = 12 + 16 * tables.size();
    for (const auto& [tag, table] : tables) {
        for (const char c : tag) file.u8(static_cast<unsigned char>(c));
        file.u32(0).u32(static_cast<std::uint32_t>(at)).u32(static_cast<std::uint32_t>(table.size()));
        at += (table.size() + 3) / 4 * 4;
    }
    for (const auto& table : tables) {
        file.append(table.second);
        while (file.bytes.size() % 4 != 0) file.u8(0);
    }
    return file.bytes;
}

// A tiny OpenType face with CFF outlines and an em of 1000: U+E000, which the studio's face
// lacks, is a rectangle of the sides from (100, 100), glyph 1. Its CharStrings lie where the Top
// DICT says, from the CFF table's start.
ByteList cff_face(std::uint32_t charstrings, std::uint32_t width = 400, std::uint32_t height = 400) {
    Fields cff;
    cff.u8(1).u8(0).u8(4).u8(1);                                  // header
    cff.u16(1).u8(1).u8(1).u8(2).u8('T');                         // Name INDEX
    cff.u16(1).u8(1).u8(1).u8(7).u8(29).u32(charstrings).u8(17);  // Top DICT INDEX: CharStrings
    cff.u16(0).u16(0);                                            // String and Global Subr INDEXes
    // Numbers as 28 and two bytes; rmoveto 21, rlineto 5, endchar 14.
    const auto number = [](Fields& f, std::uint32_t n) { f.u8(28).u16(n); };
    Fields square;
    number(square, 100), number(square, 100), square.u8(21);
    number(square, width), number(square, 0), square.u8(5);
    number(square, 0), number(square, height), square.u8(5);
    number(square, 0x10000 - width), number(square, 0), square.u8(5).u8(14);
    cff.u16(2).u8(1).u8(1).u8(2).u8(static_cast<std::uint32_t>(2 + square.bytes.size())).u8(14).append(square.bytes);
    const ByteList cmap = Fields()
                              .u16(0).u16(1).u16(3).u16(1).u32(12)
                              .u16(4).u16(32).u16(0).u16(4).u16(4).u16(1).u16(0)
                              .u16(0xE000).u16(0xFFFF).u16(0).u16(0xE000).u16(0xFFFF)
                              .u16(static_cast<std::uint16_t>(1 - 0xE000)).u16(1).u16(0).u16(0)
                              .bytes;
    Fields head;
    head.u32(0x10000).u32(0x10000).u32(0).u32(0x5F0F3CF5).u16(0).u16(1000);
    for (int i = 0; i < 4; ++i) head.u32(0);                                   // created, modified
    head.u16(100).u16(100).u16(500).u16(600).u16(0).u16(8).u16(2).u16(0).u16(0);
    Fields hhea;
    hhea.u32(0x10000).u16(800).u16(static_cast<std::uint16_t>(-200)).u16(0).u16(600);
    for (int i = 0; i < 11; ++i) hhea.u16(0);
    hhea.u16(2);
    const ByteList hmtx = Fields().u16(500).u16(0).u16(600).u16(100).bytes;
    const ByteList maxp = Fields().u32(0x5000).u16(2).bytes;
    return sfnt(0x4F54544F, {{"CFF ", cff.bytes}, {"cmap", cmap}, {"head", head.bytes}, {"hhea", hhea.bytes},
                             {"hmtx", hmtx}, {"maxp", maxp}});
}
// Where the CharStrings INDEX of cff_face lies in its CFF table.
constexpr std::uint32_t CFF_CHARSTRINGS = 25;

constexpr const char* LOMA = "/usr/share/fonts/truetype/tlwg/Loma.ttf";
constexpr const char* LOHIT = "/usr/share/fonts/truetype/lohit-devanagari/Lohit-Devanagari.ttf";

// A face that draws the text's characters, as the studio would: the studio's own face first and
// this one merged into it, or this one as the only face; then the atlas with the studio's real
// code. Every character of the text is drawn with its own glyph, with ink when inked, or as
// U+FFFD; the atlas keeps its limit. Returns how many were drawn with their own glyph.
std::size_t build_with(std::shared_ptr<const FontFace> face, bool merged, std::string_view text, const std::string& what,
                       bool inked = false, std::span<const float> sizes = SIZES) {
    ImGuiContextScope context;
    struct Fixed final : FontSource {
        std::shared_ptr<const FontFace> face;
        std::shared_ptr<const FontFace> find(std::span<const char32_t>, std::size_t) override { return std::exchange(face, nullptr); }
    };
    auto source = std::make_unique<Fixed>();
    source->face = face;
    GlyphPlanner planner(merged ? embedded_face() : face, merged ? std::move(source) : nullptr);
    planner.note(text);
    ImFontAtlas atlas;
    StudioAtlas builder(TEXTURE_LIMIT);
    const auto fonts = builder.build(atlas, planner.plan(), planner.by_priority(), sizes);
    EXPECT_EQ(fonts.size(), sizes.size()) << what;
    EXPECT_LE(atlas.TexWidth, TEXTURE_LIMIT) << what;
    EXPECT_LE(atlas.TexHeight, TEXTURE_LIMIT) << what;
    std::size_t drawn = 0;
    for (const ImFont* font : fonts) {
        const ImFontGlyph* replacement = font->FindGlyphNoFallback(0xFFFD);
        EXPECT_TRUE(replacement && has_ink(atlas, *replacement)) << what;
        for (const char32_t c : atlas_characters(text)) {
            const ImFontGlyph* glyph = font->FindGlyph(static_cast<ImWchar>(c));
            if (c == ' ' || glyph == replacement) continue;
            // A glyph FreeType reads as empty (its outline past the end, say) is drawn empty.
            EXPECT_TRUE(glyph && glyph->Codepoint == c && (has_ink(atlas, *glyph) || !inked))
                << what << ": U+" << std::hex << static_cast<unsigned>(c);
            ++drawn;
        }
    }
    return drawn;
}

// Faces broken as faces installed from anywhere can be, made from real ones: each is refused,
// or the atlas is built with it by the studio's code, its characters drawn or drawn as U+FFFD,
// and nothing is read or written outside a buffer (the test command runs this under the
// sanitizers, with Dear ImGui's FreeType builder compiled in).
TEST(StudioFont, HostileFacesAreRefusedOrDrawnSafely) {
    struct Source {
        const char* name;
        ByteList bytes;
        const char* text;  // the first character's glyph is the one broken
        bool merged;
    };
    const std::vector<Source> sources = {
        {"Liberation Sans", ByteList(studio_font().begin(), studio_font().end()), "Hgx", false},
        {"Loma", read_file(LOMA), "\u0E01\u0E19 x", true},
        {"Lohit Devanagari", read_file(LOHIT), "\u0915\u0928 x", true},
    };
    struct Change {
        const char* what;
        std::function<void(Sfnt&, std::size_t glyph)> change;
    };
    const std::vector<Change> changes = {
        {"the glyph's box inverted",
         [](Sfnt& f, std::size_t g) {
             const std::size_t at = f.glyph(g);
             const std::uint32_t x_min = f.get16(at + 2);
             f.put16(at + 2, f.get16(at + 6));
             f.put16(at + 6, x_min);
         }},
        {"the glyph's box far outside its em", [](Sfnt& f, std::size_t g) { f.put16(f.glyph(g) + 6, 0x7FFF); }},
        {"32767 contours", [](Sfnt& f, std::size_t g) { f.put16(f.glyph(g), 0x7FFF); }},
        {"contours past the glyph's bytes", [](Sfnt& f, std::size_t g) { f.put16(f.glyph(g), 200); }},
        {"a point far outside the em",
         [](Sfnt& f, std::size_t g) {
             // The first x coordinate of a simple glyph, where its flags say it is a word.
             const std::size_t at = f.glyph(g);
             const std::size_t contours = f.get16(at);
             const std::size_t instructions = at + 10 + 2 * contours;
             const std::size_t flags = instructions + 2 + f.get16(instructions);
             if ((f.bytes.at(flags) & 0x0A) == 0) f.put16(flags + 1, 0x7FFF);
         }},
        {"hmtx shorter than hhea and maxp say",
         [](Sfnt& f, std::size_t) {
             f.put16(f.table("hhea") + 34, static_cast<std::uint32_t>(f.glyphs()));
             f.put32(f.record("hmtx") + 8, static_cast<std::uint32_t>(f.bytes.size() - 4));
             f.put32(f.record("hmtx") + 12, 4);
         }},
        {"loca past glyf", [](Sfnt& f, std::size_t g) { f.set_glyph_offset(g, 0x1FFF0); }},
        {"loca past the end", [](Sfnt& f, std::size_t g) { f.set_glyph_offset(g + 1, 0xFFFE); }},
        {"the character map past the end", [](Sfnt& f, std::size_t) { f.point_map_at(f.bytes.size() + 16 - f.table("cmap")); }},
        {"more encoding records than cmap holds", [](Sfnt& f, std::size_t) { f.put16(f.table("cmap") + 2, 0xFFFF); }},
        {"an em of 0", [](Sfnt& f, std::size_t) { f.put16(f.table("head") + 18, 0); }},
        {"an ascent below the descent", [](Sfnt& f, std::size_t) { f.put16(f.table("hhea") + 4, 0x8000); }},
    };
    std::size_t refused = 0;
    std::size_t built = 0;
    for (const Source& source : sources) {
        ASSERT_FALSE(source.bytes.empty()) << source.name << " (setup.sh installs it)";
        const std::size_t glyph = glyph_of(source.bytes, atlas_characters(source.text).front());
        ASSERT_NE(glyph, 0u) << source.name;
        std::vector<std::pair<std::string, ByteList>> faces;
        for (const Change& change : changes) {
            Sfnt f{source.bytes};
            change.change(f, glyph);
            faces.emplace_back(change.what, f.done());
        }
        // Cut at each table's start.
        const Sfnt whole{source.bytes};
        for (std::size_t i = 0; i < whole.tables(); ++i) {
            const std::size_t start = whole.get32(12 + 16 * i + 8);
            faces.emplace_back("cut where " + std::string(whole.tag(i)) + " starts",
                               ByteList(source.bytes.begin(), source.bytes.begin() + static_cast<std::ptrdiff_t>(start)));
        }
        for (auto& [what, bytes] : faces) {
            const std::string label = std::string(source.name) + ", " + what;
            const auto face = freetype_face(label, std::move(bytes), 0);
            if (!face) {
                ++refused;
                continue;
            }
            ++built;
            build_with(face, source.merged, source.text, label);
        }
    }
    // The ones that must be refused: without an em nothing can be sized.
    for (const Source& source : sources) {
        Sfnt f{source.bytes};
        f.put16(f.table("head") + 18, 0);
        EXPECT_EQ(freetype_face("no em", f.done(), 0), nullptr) << source.name;
    }
    std::cout << refused << " refused, " << built << " built\n";
}

// A face with CFF outlines is drawn; one whose CharStrings lie 16 MiB past its table is refused
// or has no glyph, and is never read past its bytes. A glyph larger than a few ems is drawn as
// U+FFFD, and so is one whose bitmap would be larger than the builder's working chunks (a glyph
// 3.5 ems wide at 100 pixels), while it is drawn at 13.
TEST(StudioFont, CffFacesAndGlyphsTooLarge) {
    const auto whole = freetype_face("CFF", cff_face(CFF_CHARSTRINGS), 0);
    ASSERT_NE(whole, nullptr);
    EXPECT_TRUE(whole->has(0xE000));
    ASSERT_TRUE(whole->glyph_box(0xE000));
    EXPECT_EQ(whole->glyph_box(0xE000)->x_max, 500);
    constexpr std::string_view text = "\uE000 x";
    EXPECT_EQ(build_with(whole, true, text, "CFF", true), 2 * SIZES.size());
    const auto far = freetype_face("CFF, CharStrings far", cff_face(CFF_CHARSTRINGS + (16u << 20)), 0);
    if (far) {
        EXPECT_EQ(build_with(far, true, text, "CFF, CharStrings far"), SIZES.size());
    }
    std::cout << "CharStrings far past the table: " << (far ? "read, without glyphs" : "refused") << '\n';
    const auto huge = freetype_face("CFF, 30 ems", cff_face(CFF_CHARSTRINGS, 30000, 30000), 0);
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(build_with(huge, true, text, "CFF, 30 ems", true), SIZES.size());
    // Drawn at 13 pixels, U+FFFD at 100: a square too large for the builder's chunks, and a
    // thin line wider than the narrowest atlas allows.
    constexpr std::array<float, 2> sizes{13.0f, 100.0f};
    for (const auto& [what, width, height] : {std::tuple{"CFF, 3.5 ems square", 3500u, 3500u},
                                              std::tuple{"CFF, 3.8 ems long", 3800u, 50u}}) {
        const auto face = freetype_face(what, cff_face(CFF_CHARSTRINGS, width, height), 0);
        ASSERT_NE(face, nullptr) << what;
        EXPECT_EQ(build_with(face, true, text, what, true, sizes), 3u) << what;
    }
}

// A broken copy of a face is refused by FreeType or has its glyph drawn, and the planner takes
// the characters to the next face the system has.
TEST(StudioFont, TheSourceMovesOnFromARefusedFace) {
    struct Faces final : FontSource {
        std::vector<std::pair<std::string, ByteList>> files;
        std::shared_ptr<const FontFace> find(std::span<const char32_t>, std::size_t) override {
            // As the system's sources do: a face FreeType refuses gives way to the next.
            while (!files.empty()) {
                auto [name, bytes] = std::move(files.front());
                files.erase(files.begin());
                if (auto face = freetype_face(name, std::move(bytes), 0)) return face;
            }
            return nullptr;
        }
    };
    auto source = std::make_unique<Faces>();
    const ByteList loma = read_file(LOMA);
    ASSERT_FALSE(loma.empty());
    Sfnt broken{loma};
    broken.put16(broken.table("head") + 18, 0);
    source->files = {{"broken Loma", broken.done()}, {"Loma", loma}};
    GlyphPlanner planner(embedded_face(), std::move(source));
    planner.note("\u0E01");
    const AtlasPlan& plan = planner.plan();
    ASSERT_EQ(plan.faces.size(), 2u);
    EXPECT_EQ(plan.faces[1].face->name(), "Loma");
}

// Two real faces put together in a collection made in the test: each is found by its own 'name'
// table.
TEST(StudioFont, FindsTheFaceInACollectionByItsTable) {
    const std::vector<ByteList> faces = {ByteList(studio_font().begin(), studio_font().end()), read_file(LOMA)};
    ASSERT_FALSE(faces[1].empty());
    // The collection: its header, each face's table directory with offsets from the collection's
    // start, then the tables.
    Fields ttc;
    ttc.u32(0x74746366).u32(0x10000).u32(static_cast<std::uint32_t>(faces.size()));
    std::size_t at = 12 + 4 * faces.size();
    std::vector<std::size_t> directories;
    for (const ByteList& bytes : faces) {
        directories.push_back(at);
        at += 12 + 16 * Sfnt{bytes}.tables();
    }
    for (const std::size_t directory : directories) ttc.u32(static_cast<std::uint32_t>(directory));
    ByteList tables;
    std::vector<ByteList> names;
    for (const ByteList& bytes : faces) {
        Sfnt face{bytes};
        Fields directory;
        directory.u32(face.get32(0)).u16(static_cast<std::uint32_t>(face.tables())).u16(0).u16(0).u16(0);
        for (std::size_t i = 0; i < face.tables(); ++i) {
            const std::size_t record = 12 + 16 * i;
            const std::size_t start = face.get32(record + 8);
            const std::size_t length = face.get32(record + 12);
            directory.u32(face.get32(record)).u32(face.get32(record + 4));
            directory.u32(static_cast<std::uint32_t>(at + tables.size())).u32(static_cast<std::uint32_t>(length));
            tables.insert(tables.end(), bytes.begin() + static_cast<std::ptrdiff_t>(start),
                          bytes.begin() + static_cast<std::ptrdiff_t>(start + length));
            while (tables.size() % 4 != 0) tables.push_back(0);
            if (face.tag(i) == "name") names.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                                                          bytes.begin() + static_cast<std::ptrdiff_t>(start + length));
        }
        ttc.append(directory.bytes);
    }
    ttc.append(tables);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(collection_face_with(ttc.bytes, "name", names[0]), 0);
    EXPECT_EQ(collection_face_with(ttc.bytes, "name", names[1]), 1);
    EXPECT_EQ(collection_face_with(ttc.bytes, "name", ByteList{'n', 'o', 'n', 'e'}), std::nullopt);
    EXPECT_EQ(collection_face_with(ttc.bytes, "head", names[0]), std::nullopt);
    // A face of the collection is read as FreeType reads it.
    const auto loma = freetype_face("Loma in a collection", ttc.bytes, 1);
    ASSERT_NE(loma, nullptr);
    EXPECT_TRUE(loma->has(U'\u0E01'));
    // Offsets that point outside the bytes find nothing and read nothing outside them.
    ByteList cut(ttc.bytes.begin(), ttc.bytes.begin() + 60);
    EXPECT_EQ(collection_face_with(cut, "name", names[1]), std::nullopt);
    ttc.bytes[19] = 0xF0;
    EXPECT_EQ(collection_face_with(ttc.bytes, "name", names[1]), std::nullopt);
}

// Figures, not a check (the Linux figures come from bench/bench_studio_text.cpp; this one runs
// where Google Benchmark does not, under Wine: bench/studio_text_wine.sh). The median of a few
// runs of: the start atlas of ASCII texts, the first open of a file with 100 Japanese clip names
// (the system's face found and read, then the build), and a rebuild with that face found.
TEST(StudioTextFigures, DISABLED_AtlasBuilds) {
    ImGuiContextScope context;
    const auto median_ms = [](auto&& run) {
        std::vector<double> times;
        for (int i = 0; i < 7; ++i) {
            const auto start = std::chrono::steady_clock::now();
            run();
            times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        std::ranges::sort(times);
        return times[times.size() / 2];
    };
    const auto names = kalvix::testing::japanese_clip_names(100);
    ImFontAtlas atlas;
    StudioAtlas builder(TEXTURE_LIMIT);
    GlyphPlanner ascii(embedded_face(), system_font_source());
    ascii.note("kalvix Studio 0.1.3 | walk_cycle.glb");
    const double ascii_ms = median_ms([&] { builder.build(atlas, ascii.plan(), ascii.by_priority(), SIZES); });
    const double first_ms = median_ms([&] {
        GlyphPlanner planner(embedded_face(), system_font_source());
        for (const auto& name : names) planner.note(name);
        builder.build(atlas, planner.plan(), planner.by_priority(), SIZES);
    });
    GlyphPlanner japanese(embedded_face(), system_font_source());
    for (const auto& name : names) japanese.note(name);
    japanese.plan();
    const double rebuild_ms = median_ms([&] { builder.build(atlas, japanese.plan(), japanese.by_priority(), SIZES); });
    std::cout << "atlas of ASCII texts: " << ascii_ms << " ms\n"
              << "first open, 100 Japanese clip names (face found, read, built): " << first_ms << " ms\n"
              << "rebuild, 100 Japanese clip names: " << rebuild_ms << " ms (" << atlas.TexWidth << " x "
              << atlas.TexHeight << " atlas)\n";
}

}  // namespace
}  // namespace kalvix::studio
