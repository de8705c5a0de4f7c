// The studio's font atlas as Dear ImGui builds it, with the studio's face and the system's faces
// (fontconfig on Linux, GDI under Windows): every character of the texts shown has a glyph of its
// own, and a character no face has is drawn as U+FFFD, never as "?". Needs Japanese, Thai and
// Devanagari faces on the system (setup.sh installs them for the tests).
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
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
    const auto tall_face = truetype_face("tall", std::move(tall), 0);
    ASSERT_NE(tall_face, nullptr);
    const auto metrics = face_metrics(tall_face->bytes(), 0);
    ASSERT_TRUE(metrics);
    EXPECT_EQ(metrics->ascent - metrics->descent, 2 * (1854 + 434));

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

// Bytes that are not a face the rasteriser can read safely are refused before it reads them.
// Faces made from the studio's own for the tests below: big-endian fields set where the
// rasteriser reads them, and character map subtables made up field by field.
struct Face {
    ByteList bytes = ByteList(studio_font().begin(), studio_font().end());

    void put16(std::size_t at, std::uint32_t value) {
        bytes[at] = static_cast<std::uint8_t>(value >> 8);
        bytes[at + 1] = static_cast<std::uint8_t>(value);
    }
    void put32(std::size_t at, std::uint32_t value) {
        put16(at, value >> 16);
        put16(at + 2, value & 0xFFFF);
    }
    std::uint32_t get32(std::size_t at) const {
        return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
               bytes[at + 3];
    }
    // The directory record of the table: its start at 8, its length at 12.
    std::size_t record(std::string_view tag) const {
        std::size_t at = 12;
        while (std::string_view(reinterpret_cast<const char*>(&bytes.at(at)), 4) != tag) at += 16;
        return at;
    }
    std::size_t table(std::string_view tag) const { return get32(record(tag) + 8); }
    std::size_t glyphs() const { return std::size_t{bytes[table("maxp") + 4]} << 8 | bytes[table("maxp") + 5]; }
    // Points every encoding record of the character map at this offset from its table.
    void point_map_at(std::size_t offset) {
        const std::size_t cmap = table("cmap");
        for (std::size_t i = 0; i < (std::size_t{bytes[cmap + 2]} << 8 | bytes[cmap + 3]); ++i) {
            put32(cmap + 4 + 8 * i + 4, static_cast<std::uint32_t>(offset));
        }
    }
    // The subtable put at the end of the face, and every encoding record pointed at it.
    void use_map(const ByteList& map) {
        point_map_at(bytes.size() - table("cmap"));
        bytes.insert(bytes.end(), map.begin(), map.end());
    }
    // Ends exactly where the face does, so that a read past it is one AddressSanitizer sees.
    ByteList done() {
        bytes.shrink_to_fit();
        return std::move(bytes);
    }
};

struct Fields {
    ByteList bytes;
    Fields& u8(std::uint32_t value) {
        bytes.push_back(static_cast<std::uint8_t>(value));
        return *this;
    }
    Fields& u16(std::uint32_t value) { return u8(value >> 8).u8(value); }
    Fields& u32(std::uint32_t value) { return u16(value >> 16).u16(value & 0xFFFF); }
};

// Character maps of each format the rasteriser reads, well formed unless a field is given.
// Format 0: a glyph byte for each character below 256 ('A' to glyph 36).
ByteList byte_map(std::uint32_t length = 262) {
    Fields map;
    map.u16(0).u16(length).u16(0);
    for (std::uint32_t c = 0; c < 256; ++c) map.u8(c == 'A' ? 36 : 0);
    return map.bytes;
}
// Format 6: a glyph for each of count characters from U+0416.
ByteList trimmed_map(std::uint32_t count = 2) {
    return Fields().u16(6).u16(14).u16(0).u16(0x416).u16(count).u16(40).u16(41).bytes;
}
// Format 4: U+6B69 and U+6B6A through glyphIdArray, then the closing segment at U+FFFF.
ByteList segment_map(std::uint32_t segments_x2 = 4, std::uint32_t range_shift = 0, std::uint32_t range_offset = 4) {
    return Fields()
        .u16(4).u16(36).u16(0).u16(segments_x2).u16(4).u16(1).u16(range_shift)
        .u16(0x6B6A).u16(0xFFFF).u16(0)       // endCode, pad
        .u16(0x6B69).u16(0xFFFF)              // startCode
        .u16(0).u16(1)                        // idDelta
        .u16(range_offset).u16(0)             // idRangeOffset
        .u16(40).u16(41)                      // glyphIdArray
        .bytes;
}
// Formats 12 and 13: one group, U+6B69 and U+6B6A, to a run of glyphs from 40 or to glyph 40.
ByteList group_map(std::uint32_t format = 12, std::uint32_t groups = 1, std::uint32_t glyph = 40) {
    return Fields().u16(format).u16(0).u32(28).u32(0).u32(groups).u32(0x6B69).u32(0x6B6A).u32(glyph).bytes;
}

// Bytes that are not a face the rasteriser can read within them are refused before it reads
// them: the table directory, the character map it picks and loca's offsets into glyf.
TEST(StudioFont, RefusesBrokenFaces) {
    const auto real = studio_font();
    const auto bytes = [](std::initializer_list<std::span<const unsigned char>> parts) {
        ByteList list;
        for (const auto part : parts) list.insert(list.end(), part.begin(), part.end());
        return list;
    };
    const auto face = [](auto&& change) {
        Face f;
        change(f);
        return f.done();
    };
    const auto with_map = [&](ByteList map) { return face([&](Face& f) { f.use_map(map); }); };
    const unsigned char collection_of_many[] = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF};
    const unsigned char collection_far[] = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1, 0x7F, 0xFF, 0xFF, 0xFF};
    struct Case {
        const char* what;
        ByteList bytes;
        int index;
    };
    const Case cases[] = {
        {"nothing", {}, 0},
        {"a few bytes", bytes({real.first(8)}), 0},
        {"cut in half", bytes({real.first(real.size() / 2)}), 0},
        {"a face index beyond the file", bytes({real}), 1},
        {"a negative face index", bytes({real}), -1},
        {"a collection claiming countless faces", bytes({collection_of_many}), 5},
        {"a collection's face far outside", bytes({collection_far}), 0},
        // The character map.
        {"encoding records 16 bytes past the end",
         face([](Face& f) { f.point_map_at(f.bytes.size() + 16 - f.table("cmap")); }), 0},
        {"more encoding records than cmap holds", face([](Face& f) { f.put16(f.table("cmap") + 2, 0xFFFF); }), 0},
        {"a map cut after its format", with_map(Fields().u16(4).bytes), 0},
        {"format 0 longer than the file", with_map(byte_map(0xFFFF)), 0},
        {"format 6 counting past the end", with_map(trimmed_map(0x7FFF)), 0},
        {"format 4 segments past the end", with_map(segment_map(8)), 0},
        {"format 4 without segments", with_map(Fields().u16(4).u16(14).u16(0).u16(0).u16(0).u16(0).u16(0).bytes), 0},
        {"format 4 searching past its segments", with_map(segment_map(4, 24)), 0},
        {"format 4 glyphIdArray past the end", with_map(segment_map(4, 0, 12)), 0},
        {"format 12 groups past the end", with_map(group_map(12, 0x1000000)), 0},
        {"format 12 to a glyph number that is negative as an int", with_map(group_map(12, 1, 0xFFF00000)), 0},
        {"format 13 to a glyph beyond the face's", with_map(group_map(13, 1, 0x80000000)), 0},
        {"format 2, which the rasteriser cannot read", with_map(Fields().u16(2).u16(6).u16(0).bytes), 0},
        {"format 14 (variation sequences)", with_map(Fields().u16(14).u32(10).u32(0).bytes), 0},
        // loca and glyf.
        {"head cut before indexToLocFormat by the end of the file",
         face([](Face& f) {
             f.put32(f.record("head") + 8, static_cast<std::uint32_t>(f.bytes.size() - 50));
             f.put32(f.record("head") + 12, 50);
         }),
         0},
        {"an unknown loca format", face([](Face& f) { f.put16(f.table("head") + 50, 2); }), 0},
        {"a glyph's offset past the end", face([](Face& f) { f.put32(f.table("loca") + 4 * 3, 0xFFFFF0); }), 0},
        {"loca cut by the end of the file",
         face([](Face& f) {
             f.put32(f.record("loca") + 8, static_cast<std::uint32_t>(f.bytes.size() - 8));
             f.put32(f.record("loca") + 12, 8);
         }),
         0},
        {"short offsets into a glyf at the end of the file",
         face([](Face& f) {
             f.put16(f.table("head") + 50, 0);
             f.put32(f.record("glyf") + 8, static_cast<std::uint32_t>(f.bytes.size() - 16));
             f.put32(f.record("glyf") + 12, 16);
         }),
         0},
        {"the last glyph's header cut by the end of the file",
         face([](Face& f) {
             const auto end = static_cast<std::uint32_t>(f.bytes.size() - f.table("glyf"));
             f.put32(f.table("loca") + 4 * (f.glyphs() - 1), end - 4);
             f.put32(f.table("loca") + 4 * f.glyphs(), end);
         }),
         0},
    };
    for (const auto& c : cases) EXPECT_EQ(truetype_face("broken", c.bytes, c.index), nullptr) << c.what;
    const auto whole = truetype_face("whole", bytes({real}), 0);
    ASSERT_NE(whole, nullptr);
    EXPECT_TRUE(whole->has(U'Ж'));
    EXPECT_FALSE(whole->has(U'歩'));
}

// Each map format the rasteriser reads is accepted when it is whole, and answers for every
// character from within the face (under AddressSanitizer, a read outside it would be reported).
TEST(StudioFont, ReadsEachFormOfCharacterMap) {
    struct Case {
        const char* what;
        ByteList map;
        std::vector<char32_t> has;
        std::vector<char32_t> lacks;
    };
    const Case cases[] = {
        {"format 0", byte_map(), {U'A'}, {U'B', U'Ł', U'歩'}},
        {"format 4", segment_map(), {U'歩', U'歪'}, {U'止', U'歫', U'A', 0xFFFF}},
        {"format 6", trimmed_map(), {U'Ж', U'З'}, {U'Е', U'И', U'A'}},
        {"format 12", group_map(12), {U'歩', U'歪'}, {U'止', U'歫', U'A'}},
        {"format 13", group_map(13), {U'歩', U'歪'}, {U'止', U'歫', U'A'}},
    };
    for (const auto& c : cases) {
        Face f;
        f.use_map(c.map);
        const auto face = truetype_face(c.what, f.done(), 0);
        ASSERT_NE(face, nullptr) << c.what;
        for (const char32_t character : c.has) EXPECT_TRUE(face->has(character)) << c.what;
        for (const char32_t character : c.lacks) EXPECT_FALSE(face->has(character)) << c.what;
        std::size_t found = 0;
        for (char32_t character = 0; character <= 0x10FFFF; ++character) found += face->has(character) ? 1 : 0;
        EXPECT_EQ(found, c.has.size()) << c.what;
    }
}

// A two-face collection made up in the test: each face's directory names one 'name' table.
TEST(StudioFont, FindsTheFaceInACollectionByItsTable) {
    ByteList ttc = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 2, 0, 0, 0, 20, 0, 0, 0, 48};
    const auto directory = [&](std::uint32_t table_at) {
        const unsigned char head[] = {0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
        ttc.insert(ttc.end(), std::begin(head), std::end(head));
        const unsigned char record[] = {'n', 'a', 'm', 'e', 0, 0, 0, 0, 0, 0, 0, static_cast<unsigned char>(table_at),
                                        0, 0, 0, 4};
        ttc.insert(ttc.end(), std::begin(record), std::end(record));
    };
    directory(76);
    directory(80);
    for (const char c : std::string("AAAABBBB")) ttc.push_back(static_cast<unsigned char>(c));
    ASSERT_EQ(ttc.size(), 84u);
    const auto table = [](std::string_view text) {
        return std::vector<unsigned char>(text.begin(), text.end());
    };
    EXPECT_EQ(collection_face_with(ttc, "name", table("AAAA")), 0);
    EXPECT_EQ(collection_face_with(ttc, "name", table("BBBB")), 1);
    EXPECT_EQ(collection_face_with(ttc, "name", table("CCCC")), std::nullopt);
    EXPECT_EQ(collection_face_with(ttc, "head", table("AAAA")), std::nullopt);
    // Offsets that point outside the bytes find nothing and read nothing outside them.
    ByteList cut(ttc.begin(), ttc.begin() + 60);
    EXPECT_EQ(collection_face_with(cut, "name", table("BBBB")), std::nullopt);
    ttc[19] = 0xF0;
    EXPECT_EQ(collection_face_with(ttc, "name", table("BBBB")), std::nullopt);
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
