#include "studio/studio_atlas.hpp"

#include <algorithm>
#include <cmath>

#include "studio/studio_font.hpp"
#include "ui/font.hpp"

namespace kalvix::studio {

namespace {

// The painted replacement glyph: a diamond with the 8 x 8 font's question mark cut out of it, as
// tall as a capital letter.
struct PaintedGlyph {
    int size = 0;
    float advance = 0.0f;
    ImVec2 offset;
};

PaintedGlyph painted_glyph(float pixels) {
    PaintedGlyph glyph;
    glyph.size = std::max(8, static_cast<int>(std::lround(pixels * 0.75f)));
    glyph.advance = static_cast<float>(glyph.size) + std::max(1.0f, std::round(pixels * 0.15f));
    glyph.offset = ImVec2(std::round(pixels * 0.05f), 0.0f);
    return glyph;
}

// Dear ImGui places a glyph from the top of the line; the font's ascent is known only after the
// build: then the diamond is set on the baseline.
void set_on_baseline(ImFont& font, int size) {
    auto* glyph = const_cast<ImFontGlyph*>(font.FindGlyphNoFallback(static_cast<ImWchar>(REPLACEMENT_CHARACTER)));
    if (!glyph) return;
    const float top = std::max(0.0f, std::round(font.Ascent) - static_cast<float>(size));
    glyph->Y0 = top;
    glyph->Y1 = top + static_cast<float>(size);
}

void paint_replacement(ImFontAtlas& atlas, const ImFontAtlasCustomRect& rect) {
    unsigned char* pixels = atlas.TexPixelsAlpha8;
    if (!pixels) return;
    const int size = rect.Width;
    const auto mark = ui::glyph_for('?');
    const float half = static_cast<float>(size) * 0.5f;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const float cx = static_cast<float>(x) + 0.5f - half;
            const float cy = static_cast<float>(y) + 0.5f - half;
            bool ink = std::fabs(cx) + std::fabs(cy) <= half;
            // The mark fills the middle half of the diamond.
            const int mx = (x - size / 4) * 8 / std::max(1, size / 2);
            const int my = (y - size / 4) * 8 / std::max(1, size / 2);
            if (ink && mark && x >= size / 4 && y >= size / 4 && mx < 8 && my < 8 &&
                ((*mark)[static_cast<std::size_t>(my)] >> mx & 1) != 0) {
                ink = false;
            }
            pixels[(rect.Y + y) * atlas.TexWidth + rect.X + x] = ink ? 0xFF : 0x00;
        }
    }
}

}  // namespace

std::vector<ImFont*> StudioAtlas::build(ImFontAtlas& atlas, const AtlasPlan& plan,
                                        std::span<const float> pixel_sizes) {
    std::vector<ImFont*> fonts;
    if (try_build(atlas, plan, pixel_sizes, true, fonts)) return fonts;
    try_build(atlas, plan, pixel_sizes, false, fonts);
    return fonts;
}

bool StudioAtlas::try_build(ImFontAtlas& atlas, const AtlasPlan& plan, std::span<const float> pixel_sizes,
                            bool system_faces, std::vector<ImFont*>& fonts) {
    atlas.Clear();
    fonts.clear();
    const std::size_t faces = system_faces ? plan.faces.size() : std::min<std::size_t>(plan.faces.size(), 1);
    ranges_.assign(faces, {});
    for (std::size_t i = 0; i < faces; ++i) {
        ImFontGlyphRangesBuilder builder;
        for (const char32_t c : plan.faces[i].characters) builder.AddChar(static_cast<ImWchar>(c));
        builder.BuildRanges(&ranges_[i]);
    }
    // Without a face for U+FFFD the studio paints it; so it does when the faces of the system
    // are left out.
    const bool paint = plan.paint_replacement || faces < plan.faces.size();
    std::vector<int> painted;
    // Dear ImGui fits a face's ascent minus descent to the pixel size, and faces differ in how
    // that compares with their em (Thai and Devanagari faces have tall ascents): a merged face
    // gets the studio face's em instead, so its letters stand as tall as the studio's.
    float em_per_pixel = 0.0f;
    if (const auto metrics = plan.faces.empty() || !plan.faces[0].face
                                 ? std::nullopt
                                 : face_metrics(plan.faces[0].face->bytes(), plan.faces[0].face->index())) {
        em_per_pixel = static_cast<float>(metrics->units_per_em) / static_cast<float>(metrics->ascent - metrics->descent);
    }
    for (const float pixels : pixel_sizes) {
        ImFont* font = nullptr;
        for (std::size_t i = 0; i < faces; ++i) {
            const FacePlan& face = plan.faces[i];
            // An empty range list would mean Dear ImGui's default range.
            if (!face.face || (i > 0 && face.characters.empty())) continue;
            ImFontConfig config;
            // Dear ImGui copies a font it does not own, at every build: megabytes for a Japanese
            // face. It is handed over as owned, so that it is not copied, and taken back at once,
            // so that the atlas never frees it: the planner owns the bytes and outlives the atlas's
            // use of them, which ends with the build.
            config.FontDataOwnedByAtlas = true;
            config.FontNo = face.face->index();
            config.MergeMode = font != nullptr;
            // The studio's face keeps Dear ImGui's sub-pixel placement (three horizontal samples);
            // the system's faces, with thousands of glyphs for some scripts, are rasterised once:
            // a third of the time and of the atlas.
            if (i > 0) config.OversampleH = 1;
            config.GlyphRanges = ranges_[i].Data;
            const auto bytes = face.face->bytes();
            ImFont* added = atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(bytes.data()),
                                                       static_cast<int>(bytes.size()), pixels, &config);
            atlas.ConfigData.back().FontDataOwnedByAtlas = false;
            // A negative size is the em's in 1.86's builder; AddFont itself takes only positive sizes.
            if (i > 0 && em_per_pixel > 0.0f) atlas.ConfigData.back().SizePixels = -pixels * em_per_pixel;
            if (!font) font = added;
        }
        if (!font) return false;
        // Set before the build, so that Dear ImGui's own choice ('?' when U+FFFD is missing) never
        // applies.
        font->FallbackChar = static_cast<ImWchar>(REPLACEMENT_CHARACTER);
        fonts.push_back(font);
    }
    if (paint) {
        for (std::size_t i = 0; i < fonts.size(); ++i) {
            const PaintedGlyph glyph = painted_glyph(pixel_sizes[i]);
            painted.push_back(atlas.AddCustomRectFontGlyph(fonts[i], static_cast<ImWchar>(REPLACEMENT_CHARACTER),
                                                           glyph.size, glyph.size, glyph.advance, glyph.offset));
        }
    }
    if (!atlas.Build()) return false;
    for (std::size_t i = 0; i < painted.size(); ++i) {
        const ImFontAtlasCustomRect& rect = *atlas.GetCustomRectByIndex(painted[i]);
        paint_replacement(atlas, rect);
        set_on_baseline(*fonts[i], rect.Height);
    }
    return true;
}

}  // namespace kalvix::studio
