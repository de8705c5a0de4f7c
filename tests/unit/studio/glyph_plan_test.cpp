// Which characters the studio's atlas holds and which face draws each, with faces and a system
// source made up in the test (no fonts needed).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "studio/glyph_plan.hpp"

namespace kalvix::studio {
namespace {

// Its bytes are as many as asked for, never touched.
struct FakeFace final : FontFace {
    FakeFace(std::string face_name, std::set<char32_t> characters, std::size_t size = 0)
        : face_name(std::move(face_name)), characters(std::move(characters)),
          data(std::make_unique_for_overwrite<unsigned char[]>(size)), size(size) {}
    std::string_view name() const override { return face_name; }
    std::span<const unsigned char> bytes() const override { return {data.get(), size}; }
    int index() const override { return 0; }
    bool has(char32_t c) const override { return characters.contains(c); }
    FaceMetrics metrics() const override { return {1000, 800, -200}; }
    std::optional<GlyphBox> glyph_box(char32_t c) const override {
        if (!has(c)) return std::nullopt;
        return GlyphBox{0, 0, 500, 700};
    }
    std::string face_name;
    std::set<char32_t> characters;
    std::unique_ptr<unsigned char[]> data;
    std::size_t size;
};

std::set<char32_t> span_of(char32_t first, char32_t last) {
    std::set<char32_t> set;
    for (char32_t c = first; c <= last; ++c) set.insert(c);
    return set;
}

// The studio's face as the real one: Latin-1 and Latin Extended-A, Greek, Cyrillic; no U+FFFD.
std::shared_ptr<const FontFace> embedded() {
    auto set = span_of(0x20, 0x17F);
    set.merge(span_of(0x370, 0x3FF));
    set.merge(span_of(0x400, 0x4FF));
    return std::make_shared<FakeFace>("embedded", std::move(set));
}

// Offers the face that has the most of the characters among those within the bytes allowed (the
// first of equals); keeps the questions.
struct FakeSource final : FontSource {
    std::vector<std::shared_ptr<const FontFace>> faces;
    std::vector<std::vector<char32_t>> asked;
    std::vector<std::size_t> allowed;
    std::shared_ptr<const FontFace> find(std::span<const char32_t> missing, std::size_t max_bytes) override {
        asked.emplace_back(missing.begin(), missing.end());
        allowed.push_back(max_bytes);
        std::shared_ptr<const FontFace> best;
        std::ptrdiff_t best_count = 0;
        for (const auto& face : faces) {
            const auto count = std::ranges::count_if(missing, [&](char32_t c) { return face->has(c); });
            if (count > best_count && face->bytes().size() <= max_bytes) {
                best = face;
                best_count = count;
            }
        }
        return best;
    }
};

std::shared_ptr<const FontFace> japanese_face(bool with_replacement) {
    auto set = span_of(0x3000, 0x30FF);
    set.merge(span_of(0x4E00, 0x9FFF));
    if (with_replacement) set.insert(0xFFFD);
    return std::make_shared<FakeFace>("japanese", std::move(set));
}

TEST(AtlasCharacters, DecodesAsTheToolkitDraws) {
    struct Case {
        const char* what;
        std::string_view text;
        std::vector<char32_t> characters;
    };
    const Case cases[] = {
        {"ASCII", "a b", {'a', ' ', 'b'}},
        {"two, three bytes", "Ж歩", {0x416, 0x6B69}},
        {"control characters take no glyph", "a\nb\t\x7F\u0081\u009F", {'a', 'b'}},
        {"a byte that is no UTF-8", "a\xFF" "b", {'a', 0xFFFD, 'b'}},
        {"a sequence cut short", "\xE6\xAD", {0xFFFD, 0xFFFD}},
        {"overlong form", "\xC0\xAF", {0xFFFD, 0xFFFD}},
        {"encoded surrogate", "\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},
        {"beyond 16 bits", "\xF0\x9F\x98\x80", {0xFFFD}},
    };
    for (const auto& c : cases) EXPECT_EQ(atlas_characters(c.text), c.characters) << c.what;
}

TEST(GlyphPlanner, HoldsTheCharactersOfTheTextsShown) {
    auto source = std::make_unique<FakeSource>();
    source->faces = {japanese_face(true)};
    GlyphPlanner planner(embedded(), std::move(source));
    planner.note("Привет (Cyrillic)");
    planner.note("Příliš žluťoučký kůň");
    planner.note("歩く.glb");
    const AtlasPlan& plan = planner.plan();
    ASSERT_EQ(plan.faces.size(), 2u);
    // The studio's face takes every character it has, the found face the rest.
    for (const char32_t c : {U'П', U'т', U'ř', U'ů', U'ž', U'a', U'\u00E9', U'\u00FF'}) {
        EXPECT_EQ(planner.face_of(c), plan.faces[0].face.get()) << static_cast<unsigned>(c);
    }
    EXPECT_EQ(plan.faces[1].characters, (std::vector<char32_t>{0x304F, 0x6B69, 0xFFFD}));
    EXPECT_TRUE(plan.replaced.empty());
    EXPECT_FALSE(plan.paint_replacement);
    // Characters no text showed are not in the atlas, beyond the Latin-1 it always holds.
    EXPECT_FALSE(planner.noted(U'Ж'));
    EXPECT_EQ(planner.face_of(U'Ж'), nullptr);
}

TEST(GlyphPlanner, OnlyNewCharactersAskForARebuild) {
    auto owned = std::make_unique<FakeSource>();
    FakeSource& source = *owned;
    source.faces = {japanese_face(false)};
    GlyphPlanner planner(embedded(), std::move(owned));
    EXPECT_TRUE(planner.pending()) << "the first atlas";
    planner.plan();
    EXPECT_FALSE(planner.pending());
    const std::size_t first_questions = source.asked.size();

    struct Step {
        std::string_view text;
        bool brings;
    };
    const Step steps[] = {
        {"kalvix Studio 0.1.3 | cube_2.glb", false},
        {"Drag to orbit \u00B7 Scroll to zoom 1.00\u00D7 \u00E9\u00FF", false},
        {"Ωμέγα", true},
        {"Ωμέγα", false},
        {"歩く", true},
        {"く歩", false},
        {"\xFF", false},  // U+FFFD is always held
    };
    for (const auto& step : steps) {
        EXPECT_EQ(planner.note(step.text), step.brings) << step.text;
        EXPECT_EQ(planner.pending(), step.brings) << step.text;
        planner.plan();
    }
    // The Greek came from the studio's face; only the Japanese asked the system, once.
    EXPECT_EQ(source.asked.size(), first_questions + 1);
    EXPECT_EQ(source.asked.back(), (std::vector<char32_t>{0x304F, 0x6B69}));

    // A face found before takes what it has without asking again.
    EXPECT_TRUE(planner.note("走る"));
    planner.plan();
    EXPECT_EQ(source.asked.size(), first_questions + 1);
    EXPECT_EQ(planner.face_of(U'走'), planner.face_of(U'歩'));
}

TEST(GlyphPlanner, WhatNoFaceHasIsTheReplacementGlyph) {
    struct Case {
        const char* what;
        bool source;
        bool face_with_replacement;
        bool painted;
    };
    const Case cases[] = {
        {"no system faces at all", false, false, true},
        {"the system's face has no U+FFFD", true, false, true},
        {"the system's face has U+FFFD", true, true, false},
    };
    for (const auto& c : cases) {
        std::unique_ptr<FakeSource> source;
        if (c.source) {
            source = std::make_unique<FakeSource>();
            source->faces = {japanese_face(c.face_with_replacement)};
        }
        GlyphPlanner planner(embedded(), std::move(source));
        // U+0E01 (Thai) is in none of the faces.
        planner.note("\u0E01 歩");
        const AtlasPlan& plan = planner.plan();
        EXPECT_EQ(planner.face_of(0x0E01), nullptr) << c.what;
        EXPECT_TRUE(std::ranges::binary_search(plan.replaced, char32_t{0x0E01})) << c.what;
        EXPECT_EQ(plan.paint_replacement, c.painted) << c.what;
        EXPECT_EQ(planner.face_of(0x6B69) != nullptr, c.source) << c.what;
        // It is held all the same: showing it again asks for nothing.
        EXPECT_FALSE(planner.note("\u0E01")) << c.what;
    }
}

TEST(GlyphPlanner, ASourceOfferingNothingUsefulIsNotAskedForever) {
    // A source that always answers with a face that has none of the characters.
    struct Useless final : FontSource {
        int asked = 0;
        std::shared_ptr<const FontFace> find(std::span<const char32_t>, std::size_t) override {
            ++asked;
            return std::make_shared<FakeFace>("useless", std::set<char32_t>{});
        }
    };
    auto owned = std::make_unique<Useless>();
    Useless& source = *owned;
    GlyphPlanner planner(embedded(), std::move(owned));
    planner.note("歩");
    const AtlasPlan& plan = planner.plan();
    EXPECT_EQ(plan.faces.size(), 1u);
    EXPECT_EQ(source.asked, 1);
    EXPECT_EQ(plan.replaced, (std::vector<char32_t>{0x6B69, 0xFFFD}));
}

// What an atlas too small for all keeps first: the texts of the latest frame that showed them,
// in the order shown, then older ones; never the characters always held.
TEST(GlyphPlanner, OrdersTheCharactersByWhenTheyWereShown) {
    auto source = std::make_unique<FakeSource>();
    source->faces = {japanese_face(false)};
    GlyphPlanner planner(embedded(), std::move(source));
    const std::string_view frames[][2] = {
        {"\u0416\u0417", "caf\u00E9"},
        {"\u6B69\u304F", "\u6B69"},
        {"\u0417\u8D70", "\u6B69 \xEF\xBF\xBD"},
    };
    for (const auto& texts : frames) {
        planner.begin_frame();
        for (const auto text : texts) planner.note(text);
        planner.plan();
    }
    EXPECT_EQ(planner.by_priority(), (std::vector<char32_t>{0x417, 0x8D70, 0x6B69, 0x304F, 0x416}));
}

TEST(GlyphPlanner, TheStartAsksTheSystemForNoFace) {
    auto owned = std::make_unique<FakeSource>();
    FakeSource& source = *owned;
    source.faces = {japanese_face(true), std::make_shared<FakeFace>("controls", span_of(0x7F, 0x9F))};
    GlyphPlanner planner(embedded(), std::move(owned));
    // The studio's fixed texts, and Latin-1 with controls among it.
    for (const std::string_view text : {"Drag to orbit \u00B7 Scroll to zoom", "1.00\u00D7", "caf\u00E9\u0085\x7F"}) {
        EXPECT_FALSE(planner.note(text)) << text;
    }
    const AtlasPlan& plan = planner.plan();
    EXPECT_TRUE(source.asked.empty());
    ASSERT_EQ(plan.faces.size(), 1u);
    for (char32_t c = 0x7F; c <= 0x9F; ++c) EXPECT_FALSE(planner.noted(c)) << static_cast<unsigned>(c);
    // U+FFFD alone is painted rather than looked for.
    EXPECT_EQ(plan.replaced, std::vector<char32_t>{0xFFFD});
    EXPECT_TRUE(plan.paint_replacement);
}

// Clip names in 13 scripts, a face of the system for each: every script is drawn by its own face.
TEST(GlyphPlanner, EveryScriptOfAMultilingualFileHasItsFace) {
    struct Script {
        const char* name;
        char32_t first;
        char32_t last;
        std::string_view text;
    };
    const Script scripts[] = {
        {"Thai", 0x0E00, 0x0E7F, "\u0E01\u0E32\u0E23\u0E40\u0E14\u0E34\u0E19"},
        {"Devanagari", 0x0900, 0x097F, "\u091A\u0932\u0928\u093E"},
        {"Bengali", 0x0980, 0x09FF, "\u09B9\u09BE\u0981\u099F\u09BE"},
        {"Tamil", 0x0B80, 0x0BFF, "\u0BA8\u0B9F\u0BC8"},
        {"Telugu", 0x0C00, 0x0C7F, "\u0C28\u0C21\u0C15"},
        {"Kannada", 0x0C80, 0x0CFF, "\u0CA8\u0CA1\u0CBF\u0C97\u0CC6"},
        {"Chinese", 0x4E00, 0x9FFF, "\u884C\u8D70"},
        {"Japanese kana", 0x3040, 0x30FF, "\u3042\u308B\u304F"},
        {"Hangul", 0xAC00, 0xD7A3, "\uAC78\uAE30"},
        {"Arabic", 0x0600, 0x06FF, "\u0645\u0634\u064A"},
        {"Hebrew", 0x0590, 0x05FF, "\u05D4\u05DC\u05D9\u05DB\u05D4"},
        {"Georgian", 0x10A0, 0x10FF, "\u10E1\u10D8\u10D0\u10E0\u10E3\u10DA\u10D8"},
        {"Armenian", 0x0530, 0x058F, "\u0584\u0561\u0575\u056C"},
    };
    auto owned = std::make_unique<FakeSource>();
    FakeSource& source = *owned;
    for (const auto& script : scripts) {
        // Each some megabytes, as real faces are.
        source.faces.push_back(std::make_shared<FakeFace>(script.name, span_of(script.first, script.last), 4u << 20));
    }
    GlyphPlanner planner(embedded(), std::move(owned));
    for (const auto& script : scripts) planner.note(std::string("walk ") + std::string(script.text));
    const AtlasPlan& plan = planner.plan();
    for (std::size_t i = 0; i < std::size(scripts); ++i) {
        for (const char32_t c : atlas_characters(scripts[i].text)) {
            EXPECT_EQ(planner.face_of(c), source.faces[i].get()) << scripts[i].name;
        }
    }
    EXPECT_EQ(plan.faces.size(), 14u);
    EXPECT_EQ(plan.replaced, std::vector<char32_t>{0xFFFD});
}

// The system's faces are kept for good: together they stay within what they may take in memory,
// and the source is told what is left.
TEST(GlyphPlanner, TheSystemFacesStayWithinTheirBytes) {
    constexpr std::size_t MiB = std::size_t{1} << 20;
    auto owned = std::make_unique<FakeSource>();
    FakeSource& source = *owned;
    const auto japanese = std::make_shared<FakeFace>("japanese", span_of(0x3040, 0x30FF), SYSTEM_FACE_BYTES - 28 * MiB);
    const auto thai_large = std::make_shared<FakeFace>("thai, large", span_of(0x0E00, 0x0E7F), 40 * MiB);
    const auto thai_small = std::make_shared<FakeFace>("thai, small", span_of(0x0E00, 0x0E3F), 20 * MiB);
    const auto devanagari = std::make_shared<FakeFace>("devanagari", span_of(0x0900, 0x097F), 10 * MiB);
    source.faces = {japanese, thai_large, thai_small, devanagari};
    GlyphPlanner planner(embedded(), std::move(owned));
    planner.note("\u3042\u308B\u304F");
    planner.plan();
    planner.note("\u0E01\u0E32\u0E23");
    planner.plan();
    planner.note("\u091A\u0932");
    const AtlasPlan& plan = planner.plan();
    EXPECT_EQ(planner.face_of(0x3042), japanese.get());
    EXPECT_EQ(planner.face_of(0x0E01), thai_small.get());
    EXPECT_EQ(planner.face_of(0x091A), nullptr);
    EXPECT_TRUE(std::ranges::binary_search(plan.replaced, char32_t{0x091A}));
    EXPECT_EQ(source.allowed, (std::vector<std::size_t>{SYSTEM_FACE_BYTES, 28 * MiB, 8 * MiB}));
}

}  // namespace
}  // namespace kalvix::studio
