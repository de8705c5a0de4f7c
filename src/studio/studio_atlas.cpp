#include "studio/studio_atlas.hpp"

#include <stb/stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <iterator>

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

// The largest atlas side the studio asks for, the least that OpenGL 3 promises (for a context
// that answers nothing), and Dear ImGui's widest choice of its own.
constexpr int MAX_ATLAS_SIDE = 16384;
constexpr int MIN_ATLAS_SIDE = 1024;
constexpr int WIDEST_ATLAS = 4096;
// The share of an atlas's area that packed glyphs fill, taken low; and the room of Dear ImGui's
// own pictures (the mouse cursors and the lines).
constexpr double PACKED_SHARE = 0.8;
constexpr double IMGUI_OWN_ROOM = 128.0 * 128.0;

// Dear ImGui's width for glyphs of this area, when it is left to choose.
int natural_width(double area) {
    const double side = std::sqrt(area) + 1.0;
    return side >= 4096 * 0.7 ? 4096 : side >= 2048 * 0.7 ? 2048 : side >= 1024 * 0.7 ? 1024 : 512;
}

// Dear ImGui fits a face's ascent minus descent to the pixel size, and faces differ in how that
// compares with their em (Thai and Devanagari faces have tall ascents): a merged face gets the
// studio face's em instead, so its letters stand as tall as the studio's. The studio face's em
// for each pixel of its size; 0 when unknown.
float em_per_pixel(const AtlasPlan& plan) {
    if (plan.faces.empty() || !plan.faces[0].face) return 0.0f;
    const auto metrics = face_metrics(plan.faces[0].face->bytes(), plan.faces[0].face->index());
    if (!metrics) return 0.0f;
    return static_cast<float>(metrics->units_per_em) / static_cast<float>(metrics->ascent - metrics->descent);
}

// The room a face's glyphs take in the atlas at all the sizes, as Dear ImGui's builder measures
// them: each glyph's box at the size's scale and oversampling, with the padding.
class GlyphRoom {
public:
    GlyphRoom(const FontFace* face, bool merged, float em_per_pixel, std::span<const float> sizes, int padding)
        : padding_(padding), oversample_(merged ? 1 : ImFontConfig().OversampleH) {
        if (!face) return;
        const auto bytes = face->bytes();
        const int offset = stbtt_GetFontOffsetForIndex(bytes.data(), face->index());
        if (offset < 0 || !stbtt_InitFont(&info_, bytes.data(), offset)) return;
        for (const float pixels : sizes) {
            scales_.push_back(merged && em_per_pixel > 0.0f ? stbtt_ScaleForMappingEmToPixels(&info_, pixels * em_per_pixel)
                                                            : stbtt_ScaleForPixelHeight(&info_, pixels));
        }
    }

    double of(char32_t c) const {
        if (scales_.empty()) return 0.0;
        const int glyph = stbtt_FindGlyphIndex(&info_, static_cast<int>(c));
        double area = 0.0;
        for (const float scale : scales_) {
            int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            stbtt_GetGlyphBitmapBoxSubpixel(&info_, glyph, scale * static_cast<float>(oversample_), scale, 0.0f, 0.0f,
                                            &x0, &y0, &x1, &y1);
            area += static_cast<double>(x1 - x0 + padding_ + oversample_ - 1) * (y1 - y0 + padding_);
        }
        return area;
    }

private:
    stbtt_fontinfo info_{};
    std::vector<float> scales_;
    int padding_;
    int oversample_;
};

}  // namespace

std::vector<ImFont*> StudioAtlas::build(ImFontAtlas& atlas, const AtlasPlan& plan, std::span<const char32_t> priority,
                                        std::span<const float> pixel_sizes) {
    std::vector<ImFont*> fonts;
    const float em = em_per_pixel(plan);
    // Dear ImGui packs into at most 32768 rows and says nothing of the glyphs left over; below
    // that, glyphs that do not fit show as an atlas taller than the limit.
    const int limit = std::clamp(max_texture_size_, MIN_ATLAS_SIDE, MAX_ATLAS_SIDE);
    const int width = std::min(limit, WIDEST_ATLAS);

    // What each character costs, and the characters always held, which are never left out.
    std::vector<GlyphRoom> rooms;
    for (std::size_t i = 0; i < plan.faces.size(); ++i) {
        rooms.emplace_back(plan.faces[i].face.get(), i > 0, em, pixel_sizes, atlas.TexGlyphPadding);
    }
    const auto face_index = [&](char32_t c) {
        for (std::size_t i = 0; i < plan.faces.size(); ++i) {
            if (std::ranges::binary_search(plan.faces[i].characters, c)) return i;
        }
        return plan.faces.size();
    };
    double total = 0.0;
    for (std::size_t i = 0; i < plan.faces.size(); ++i) {
        for (const char32_t c : plan.faces[i].characters) total += rooms[i].of(c);
    }
    std::vector<double> costs;
    for (const char32_t c : priority) {
        const std::size_t i = face_index(c);
        costs.push_back(i < plan.faces.size() ? rooms[i].of(c) : 0.0);
    }
    double fixed = total;
    for (const double cost : costs) fixed -= cost;
    for (const float pixels : pixel_sizes) {
        const double side = painted_glyph(pixels).size + atlas.TexGlyphPadding;
        fixed += side * side;
    }
    // The characters that fit by the estimate, in their order; the rest are drawn as U+FFFD.
    const double room = static_cast<double>(width) * limit * PACKED_SHARE - IMGUI_OWN_ROOM;
    std::size_t kept = 0;
    double used = fixed;
    while (kept < costs.size() && used + costs[kept] <= room) used += costs[kept++];

    for (;;) {
        std::vector<char32_t> dropped(priority.begin() + static_cast<std::ptrdiff_t>(kept), priority.end());
        std::ranges::sort(dropped);
        std::vector<std::vector<char32_t>> characters;
        for (const FacePlan& face : plan.faces) {
            characters.emplace_back();
            std::ranges::set_difference(face.characters, dropped, std::back_inserter(characters.back()));
        }
        // Dear ImGui chooses the width by the glyphs' area, up to 4096: a width that would make
        // the atlas taller than the limit, or wider, is set here.
        const int natural = natural_width(used);
        atlas.TexDesiredWidth = natural > limit || used > static_cast<double>(natural) * limit * PACKED_SHARE ? width : 0;
        if (!try_build(atlas, plan, characters, pixel_sizes, true, em, fonts)) break;
        if (atlas.TexWidth <= limit && atlas.TexHeight <= limit) return fonts;
        if (kept == 0) break;
        // The estimate was short: fewer, by what the atlas overshot.
        kept = static_cast<std::size_t>(static_cast<double>(kept) * PACKED_SHARE * limit / atlas.TexHeight);
        used = fixed;
        for (std::size_t i = 0; i < kept; ++i) used += costs[i];
    }
    atlas.TexDesiredWidth = 0;
    std::vector<std::vector<char32_t>> own;
    if (!plan.faces.empty()) own.push_back(plan.faces[0].characters);
    try_build(atlas, plan, own, pixel_sizes, false, em, fonts);
    return fonts;
}

bool StudioAtlas::try_build(ImFontAtlas& atlas, const AtlasPlan& plan, std::span<const std::vector<char32_t>> characters,
                            std::span<const float> pixel_sizes, bool system_faces, float em_per_pixel,
                            std::vector<ImFont*>& fonts) {
    atlas.Clear();
    fonts.clear();
    const std::size_t faces = system_faces ? plan.faces.size() : std::min<std::size_t>(plan.faces.size(), 1);
    // Made empty, not copied: copying an empty ImVector hands memcpy a null pointer.
    ranges_.clear();
    ranges_.resize(faces);
    for (std::size_t i = 0; i < faces; ++i) {
        ImFontGlyphRangesBuilder builder;
        for (const char32_t c : characters[i]) builder.AddChar(static_cast<ImWchar>(c));
        builder.BuildRanges(&ranges_[i]);
    }
    // Without a face for U+FFFD the studio paints it; so it does when the faces of the system
    // are left out.
    const bool paint = plan.paint_replacement || faces < plan.faces.size();
    std::vector<int> painted;
    for (const float pixels : pixel_sizes) {
        ImFont* font = nullptr;
        for (std::size_t i = 0; i < faces; ++i) {
            const FacePlan& face = plan.faces[i];
            // An empty range list would mean Dear ImGui's default range.
            if (!face.face || (i > 0 && characters[i].empty())) continue;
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
