#pragma once
// Turns the glyph planner's plan into Dear ImGui's font atlas: one font per size, each the
// studio's face with the system's faces merged into it, and U+FFFD as the glyph drawn for any
// character the atlas lacks.
#include <imgui.h>

#include <span>
#include <vector>

#include "studio/glyph_plan.hpp"

namespace kalvix::studio {

class StudioAtlas {
public:
    // Clears the atlas and builds it anew from the plan, one font per pixel size, in order. The
    // atlas's pixels are ready for the texture upload. Returns the fonts; when a face of the
    // system cannot be rasterised the atlas is built from the studio's face alone.
    std::vector<ImFont*> build(ImFontAtlas& atlas, const AtlasPlan& plan, std::span<const float> pixel_sizes);

private:
    bool try_build(ImFontAtlas& atlas, const AtlasPlan& plan, std::span<const float> pixel_sizes, bool system_faces,
                   std::vector<ImFont*>& fonts);

    // The glyph ranges of each face; the atlas reads them while it builds.
    std::vector<ImVector<ImWchar>> ranges_;
};

}  // namespace kalvix::studio
