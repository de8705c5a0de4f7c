// Which characters the studio's atlas holds and which face draws each, with faces and a system
// source made up in the test (no fonts needed).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "studio/glyph_plan.hpp"

namespace kalvix::studio {
namespace {

struct FakeFace final : FontFace {
    FakeFace(std::string face_name, std::set<char32_t> characters)
        : face_name(std::move(face_name)), characters(std::move(characters)) {}
    std::string_view name() const override { return face_name; }
    std::span<const unsigned char> bytes() const override { return {}; }
    int index() const override { return 0; }
    bool has(char32_t c) const override { return characters.contains(c); }
    std::string face_name;
    std::set<char32_t> characters;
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

// Offers its faces in order, each once it has one of the characters; counts the questions.
struct FakeSource final : FontSource {
    std::vector<std::shared_ptr<const FontFace>> faces;
    std::vector<std::vector<char32_t>> asked;
    std::shared_ptr<const FontFace> find(std::span<const char32_t> missing) override {
        asked.emplace_back(missing.begin(), missing.end());
        for (const auto& face : faces) {
            for (const char32_t c : missing) {
                if (face->has(c)) return face;
            }
        }
        return nullptr;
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
        {"control characters take no glyph", "a\nb\t", {'a', 'b'}},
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
        std::shared_ptr<const FontFace> find(std::span<const char32_t>) override {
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

}  // namespace
}  // namespace kalvix::studio
