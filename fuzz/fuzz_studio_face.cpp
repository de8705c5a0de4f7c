// Feeds arbitrary bytes to the studio as a face installed on the system: read by FreeType, given
// the characters it has of a text in several scripts, and built into the font atlas with the
// studio's own face by the studio's code and Dear ImGui's FreeType builder. The atlas always
// comes out, within its limit, with U+FFFD for whatever it cannot draw.
#include <imgui.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "studio/studio_atlas.hpp"
#include "studio/studio_font.hpp"

namespace {

using namespace kalvix::studio;

constexpr std::array<float, 2> SIZES{13.0f, 20.0f};
constexpr int LIMIT = 4096;
// Latin, Greek, Cyrillic (the studio's face), Thai, Devanagari, Japanese, a private character.
constexpr const char* TEXT = "Hg \u0416 \u03A9 \u0E01\u0E19\u0E34 \u0915\u0928\u093F \u6B69\u304F \uE000";

struct Offered final : FontSource {
    std::shared_ptr<const FontFace> face;
    std::shared_ptr<const FontFace> find(std::span<const char32_t>, std::size_t) override {
        return std::exchange(face, nullptr);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto embedded = embedded_face();
    static ImGuiContext* const context = ImGui::CreateContext();
    (void)context;
    auto face = freetype_face("fuzzed", kalvix::ByteList(data, data + size), 0);
    if (!face) return 0;
    auto source = std::make_unique<Offered>();
    source->face = std::move(face);
    GlyphPlanner planner(embedded, std::move(source));
    planner.note(TEXT);
    ImFontAtlas atlas;
    StudioAtlas builder(LIMIT);
    const auto fonts = builder.build(atlas, planner.plan(), planner.by_priority(), SIZES);
    if (fonts.size() != SIZES.size() || atlas.TexWidth > LIMIT || atlas.TexHeight > LIMIT) __builtin_trap();
    for (const ImFont* font : fonts) {
        if (!font->FindGlyphNoFallback(0xFFFD) || !font->FindGlyphNoFallback('H')) __builtin_trap();
    }
    return 0;
}
