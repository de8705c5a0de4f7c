#include "studio/studio_atlas.hpp"

#include <imgui_freetype.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>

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

// FreeType's light auto-hinting for every face: the auto-hinter snaps heights (baseline,
// x-height, caps) to whole pixels, so text is crisp at every scale, and leaves widths as
// designed. A face's own hinting programs never run, so no face can move its points
// anywhere it likes: a glyph's bitmap stays within about a pixel of its outline's box, a few
// percent taller where a small x-height is rounded up.
constexpr unsigned int HINTING = ImGuiFreeTypeBuilderFlags_LightHinting | ImGuiFreeTypeBuilderFlags_ForceAutoHint;
// What the estimate adds to an outline's box for that: pixels on each axis, and a share of its
// height.
constexpr int HINTING_PIXELS = 2;
constexpr double HINTING_GROWTH = 0.15;
// A glyph is drawn only when every point of it lies within this many ems of its origin: a
// glyph larger than that is a broken one.
constexpr long MAX_GLYPH_EMS = 4;
// Dear ImGui's FreeType builder copies each rendered glyph into working chunks of 256 KiB, four
// bytes a pixel, and a glyph larger than a chunk overruns it: a glyph is drawn only when even
// its estimate takes at most half of one. And a glyph wider than the atlas (512 pixels at the
// least) is never packed, which the builder does not survive: no side of one is drawn beyond
// half of that.
constexpr long MAX_GLYPH_PIXELS = 256 * 1024 / 4 / 2;
constexpr long MAX_GLYPH_SIDE = 256;

// Dear ImGui's width for glyphs of this area, when it is left to choose.
int natural_width(double area) {
    const double side = std::sqrt(area) + 1.0;
    return side >= 4096 * 0.7 ? 4096 : side >= 2048 * 0.7 ? 2048 : side >= 1024 * 0.7 ? 1024 : 512;
}

// Dear ImGui's FreeType builder takes whole pixels (it truncates a size): sizes are rounded.
float whole_pixels(double pixels) { return static_cast<float>(std::max(1.0, std::round(pixels))); }

// Dear ImGui fits a face's ascent minus descent to the pixel size, and faces differ in how that
// compares with their em (Thai and Devanagari faces have tall ascents): a merged face gets the
// studio face's em instead, so its letters stand as tall as the studio's. The studio face's em
// for each pixel of its size; 0 when unknown.
double em_per_pixel(const AtlasPlan& plan) {
    if (plan.faces.empty() || !plan.faces[0].face) return 0.0;
    const FaceMetrics metrics = plan.faces[0].face->metrics();
    return static_cast<double>(metrics.units_per_em) / (metrics.ascent - metrics.descent);
}

}  // namespace

struct GlyphPixels {
    long width = 0;
    long height = 0;
};

// A face at each of the atlas's sizes: the pixel size handed to the builder, and which of its
// glyphs are drawn there and the room each takes, as the builder renders them.
class FaceSizes {
public:
    FaceSizes(const FontFace* face, bool merged, double em_per_pixel, std::span<const float> sizes) : face_(face) {
        if (!face) return;
        const FaceMetrics metrics = face->metrics();
        const double span = metrics.ascent - metrics.descent;
        for (const float pixels : sizes) {
            const double wanted = merged && em_per_pixel > 0.0 ? pixels * em_per_pixel * span / metrics.units_per_em
                                                               : pixels;
            sizes_.push_back(whole_pixels(wanted));
            scales_.push_back(sizes_.back() / span);
        }
        em_ = metrics.units_per_em;
    }

    float size(std::size_t at) const { return sizes_[at]; }

    // Nothing when the glyph is not drawn at that size: FreeType cannot read it, or it is too
    // large.
    std::optional<GlyphPixels> pixels(char32_t c, std::size_t at) const {
        if (!face_) return std::nullopt;
        const auto box = face_->glyph_box(c);
        const long reach = MAX_GLYPH_EMS * em_;
        if (!box || box->x_min > box->x_max || box->y_min > box->y_max || box->x_min < -reach || box->x_max > reach ||
            box->y_min < -reach || box->y_max > reach) {
            return std::nullopt;
        }
        const double scale = scales_[at];
        const auto width = static_cast<long>(std::ceil(static_cast<double>(box->x_max - box->x_min) * scale));
        const auto height =
            static_cast<long>(std::ceil(static_cast<double>(box->y_max - box->y_min) * scale * (1.0 + HINTING_GROWTH)));
        const GlyphPixels glyph{width + HINTING_PIXELS, height + HINTING_PIXELS};
        if (glyph.width > MAX_GLYPH_SIDE || glyph.height > MAX_GLYPH_SIDE || glyph.width * glyph.height > MAX_GLYPH_PIXELS) {
            return std::nullopt;
        }
        return glyph;
    }

private:
    const FontFace* face_;
    std::vector<float> sizes_;
    std::vector<double> scales_;
    long em_ = 0;
};

std::vector<ImFont*> StudioAtlas::build(ImFontAtlas& atlas, const AtlasPlan& plan, std::span<const char32_t> priority,
                                        std::span<const float> pixel_sizes) {
    std::vector<ImFont*> fonts;
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas.FontBuilderFlags = HINTING;
    const double em = em_per_pixel(plan);
    // Dear ImGui packs into at most 32768 rows and says nothing of the glyphs left over; below
    // that, glyphs that do not fit show as an atlas taller than the limit.
    const int limit = std::clamp(max_texture_size_, MIN_ATLAS_SIDE, MAX_ATLAS_SIDE);
    const int width = std::min(limit, WIDEST_ATLAS);

    std::vector<FaceSizes> faces;
    for (std::size_t i = 0; i < plan.faces.size(); ++i) faces.emplace_back(plan.faces[i].face.get(), i > 0, em, pixel_sizes);
    // Measured once: each face's characters as drawn at each size (the others are U+FFFD there),
    // and what each of its characters costs in the atlas at all the sizes.
    const double padding = atlas.TexGlyphPadding;
    std::vector<Drawn> drawn(plan.faces.size(), Drawn(pixel_sizes.size()));
    std::vector<std::vector<double>> rooms(plan.faces.size());
    double total = 0.0;
    for (std::size_t i = 0; i < plan.faces.size(); ++i) {
        for (const char32_t c : plan.faces[i].characters) {
            double area = 0.0;
            for (std::size_t at = 0; at < pixel_sizes.size(); ++at) {
                const auto glyph = faces[i].pixels(c, at);
                if (!glyph) continue;
                drawn[i][at].push_back(c);
                area += (static_cast<double>(glyph->width) + padding) * (static_cast<double>(glyph->height) + padding);
            }
            rooms[i].push_back(area);
            total += area;
        }
    }
    // The characters beyond those always held, which are never left out, by their cost.
    const auto room = [&](char32_t c) {
        for (std::size_t i = 0; i < plan.faces.size(); ++i) {
            const auto& characters = plan.faces[i].characters;
            const auto found = std::ranges::lower_bound(characters, c);
            if (found != characters.end() && *found == c) return rooms[i][static_cast<std::size_t>(found - characters.begin())];
        }
        return 0.0;
    };
    std::vector<double> costs;
    for (const char32_t c : priority) costs.push_back(room(c));
    double fixed = total;
    for (const double cost : costs) fixed -= cost;
    for (const float pixels : pixel_sizes) {
        const double side = painted_glyph(whole_pixels(pixels)).size + padding;
        fixed += side * side;
    }
    // The characters that fit by the estimate, in their order; the rest are drawn as U+FFFD.
    const double space = static_cast<double>(width) * limit * PACKED_SHARE - IMGUI_OWN_ROOM;
    std::size_t kept = 0;
    double used = fixed;
    while (kept < costs.size() && used + costs[kept] <= space) used += costs[kept++];

    for (;;) {
        std::vector<char32_t> dropped(priority.begin() + static_cast<std::ptrdiff_t>(kept), priority.end());
        std::ranges::sort(dropped);
        std::vector<Drawn> characters(plan.faces.size(), Drawn(pixel_sizes.size()));
        for (std::size_t i = 0; i < plan.faces.size(); ++i) {
            for (std::size_t at = 0; at < pixel_sizes.size(); ++at) {
                std::ranges::set_difference(drawn[i][at], dropped, std::back_inserter(characters[i][at]));
            }
        }
        // Dear ImGui chooses the width by the glyphs' area, up to 4096: a width that would make
        // the atlas taller than the limit, or wider, is set here.
        const int natural = natural_width(used);
        atlas.TexDesiredWidth = natural > limit || used > static_cast<double>(natural) * limit * PACKED_SHARE ? width : 0;
        if (!try_build(atlas, plan, faces, characters, pixel_sizes, true, fonts)) break;
        if (atlas.TexWidth <= limit && atlas.TexHeight <= limit) return fonts;
        if (kept == 0) break;
        // The estimate was short: fewer, by what the atlas overshot.
        kept = static_cast<std::size_t>(static_cast<double>(kept) * PACKED_SHARE * limit / atlas.TexHeight);
        used = fixed;
        for (std::size_t i = 0; i < kept; ++i) used += costs[i];
    }
    atlas.TexDesiredWidth = 0;
    drawn.resize(std::min<std::size_t>(drawn.size(), 1));
    try_build(atlas, plan, faces, drawn, pixel_sizes, false, fonts);
    return fonts;
}

bool StudioAtlas::try_build(ImFontAtlas& atlas, const AtlasPlan& plan, std::span<const FaceSizes> faces,
                            std::span<const Drawn> characters, std::span<const float> pixel_sizes, bool system_faces,
                            std::vector<ImFont*>& fonts) {
    atlas.Clear();
    fonts.clear();
    const std::size_t count = system_faces ? plan.faces.size() : std::min<std::size_t>(plan.faces.size(), 1);
    // Made empty, not copied: copying an empty ImVector hands memcpy a null pointer.
    ranges_.clear();
    ranges_.resize(count * pixel_sizes.size());
    std::vector<int> painted;
    for (std::size_t at = 0; at < pixel_sizes.size(); ++at) {
        ImFont* font = nullptr;
        bool drawn = false;
        bool replacement = false;
        for (std::size_t i = 0; i < count; ++i) {
            const FacePlan& face = plan.faces[i];
            if (!face.face) continue;
            // The glyphs this face draws at this size; the others are drawn as U+FFFD.
            const std::vector<char32_t>& glyphs = characters[i][at];
            ImFontGlyphRangesBuilder builder;
            for (const char32_t c : glyphs) builder.AddChar(static_cast<ImWchar>(c));
            ImVector<ImWchar>& ranges = ranges_[at * count + i];
            builder.BuildRanges(&ranges);
            const bool any = !glyphs.empty();
            replacement = replacement || std::ranges::binary_search(glyphs, REPLACEMENT_CHARACTER);
            drawn = drawn || any;
            // An empty range list would mean Dear ImGui's default range.
            if (i > 0 && !any) continue;
            ImFontConfig config;
            // Dear ImGui copies a font it does not own, at every build: megabytes for a Japanese
            // face. It is handed over as owned, so that it is not copied, and taken back at once,
            // so that the atlas never frees it: the planner owns the bytes and outlives the atlas's
            // use of them, which ends with the build.
            config.FontDataOwnedByAtlas = true;
            config.FontNo = face.face->index();
            config.MergeMode = font != nullptr;
            config.GlyphRanges = ranges.Data;
            const auto bytes = face.face->bytes();
            ImFont* added = atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(bytes.data()),
                                                       static_cast<int>(bytes.size()), faces[i].size(at), &config);
            atlas.ConfigData.back().FontDataOwnedByAtlas = false;
            if (!font) font = added;
        }
        // Dear ImGui sets a font up only from the glyphs it draws: without any, the painted glyph
        // would have no font to go to.
        if (!font || !drawn) return false;
        // Set before the build, so that Dear ImGui's own choice ('?' when U+FFFD is missing) never
        // applies.
        font->FallbackChar = static_cast<ImWchar>(REPLACEMENT_CHARACTER);
        fonts.push_back(font);
        // Without a face's glyph for U+FFFD the studio paints one.
        if (!replacement) {
            const PaintedGlyph glyph = painted_glyph(whole_pixels(pixel_sizes[at]));
            painted.push_back(atlas.AddCustomRectFontGlyph(font, static_cast<ImWchar>(REPLACEMENT_CHARACTER), glyph.size,
                                                           glyph.size, glyph.advance, glyph.offset));
        } else {
            painted.push_back(-1);
        }
    }
    if (!atlas.Build()) return false;
    for (std::size_t at = 0; at < painted.size(); ++at) {
        if (painted[at] < 0) continue;
        const ImFontAtlasCustomRect& rect = *atlas.GetCustomRectByIndex(painted[at]);
        paint_replacement(atlas, rect);
        set_on_baseline(*fonts[at], rect.Height);
    }
    return true;
}

}  // namespace kalvix::studio
