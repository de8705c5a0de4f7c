#pragma once
// Turns the glyph planner's plan into Dear ImGui's font atlas: one font per size, each the
// studio's face with the system's faces merged into it, and U+FFFD as the glyph drawn for any
// character the atlas lacks.
#include <imgui.h>

#include <span>
#include <vector>

#include "studio/glyph_plan.hpp"

namespace kalvix::studio {

// A face at each of the atlas's sizes (studio_atlas.cpp).
class FaceSizes;
// A face's characters drawn at each of the atlas's sizes, sorted.
using Drawn = std::vector<std::vector<char32_t>>;

class StudioAtlas {
public:
    // The atlas's sides stay within the graphics context's largest texture.
    explicit StudioAtlas(int max_texture_size) : max_texture_size_(max_texture_size) {}

    // Clears the atlas and builds it anew from the plan, one font per pixel size, in order, with
    // Dear ImGui's FreeType builder. The atlas's pixels are ready for the texture upload. A glyph
    // FreeType cannot read, or larger than a few ems or than the builder can take, is drawn as
    // U+FFFD. When the glyphs do not all fit within the texture limit, the characters always held
    // stay and the others (the planner's by_priority) are kept in their order while they fit; the
    // rest are drawn as U+FFFD. Returns the fonts; when the faces of the system cannot be built
    // (or draw nothing at a size) the atlas is built from the studio's face alone.
    std::vector<ImFont*> build(ImFontAtlas& atlas, const AtlasPlan& plan, std::span<const char32_t> priority,
                               std::span<const float> pixel_sizes);

private:
    // With the characters of each face of the plan at each size (only the studio's face when
    // system_faces is false), each face at the size its FaceSizes gives.
    bool try_build(ImFontAtlas& atlas, const AtlasPlan& plan, std::span<const FaceSizes> faces,
                   std::span<const Drawn> characters, std::span<const float> pixel_sizes, bool system_faces,
                   std::vector<ImFont*>& fonts);

    int max_texture_size_;

    // The glyph ranges of each face at each size; the atlas reads them while it builds.
    std::vector<ImVector<ImWchar>> ranges_;
};

}  // namespace kalvix::studio
