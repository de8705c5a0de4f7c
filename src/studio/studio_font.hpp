#pragma once
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_list.hpp"
#include "studio/glyph_plan.hpp"

namespace kalvix::studio {

// The bytes of the studio's TrueType font, in the program's constant data.
std::span<const unsigned char> studio_font();

// The studio's own face, as the glyph planner sees it.
std::shared_ptr<const FontFace> embedded_face();

// A face from a font file or collection, checked to be one the rasteriser can read (its table
// directory and character map); nothing otherwise.
std::shared_ptr<const FontFace> truetype_face(std::string name, ByteList bytes, int index);

// The index of the face in a collection (a .ttc) whose table of the tag (four letters) holds
// exactly these bytes: how a face the system selected is found in its collection. Nothing when no
// face matches.
std::optional<int> collection_face_with(std::span<const unsigned char> collection, std::string_view tag,
                                        std::span<const unsigned char> table);

// A face's vertical metrics in font units: its em, and the ascent and descent (the hhea table's)
// whose distance is what Dear ImGui's pixel size spans. Nothing when the tables lie outside the
// bytes.
struct FaceMetrics {
    int units_per_em = 0;
    int ascent = 0;
    int descent = 0;
};
std::optional<FaceMetrics> face_metrics(std::span<const unsigned char> bytes, int index);

// The system's faces: fontconfig on Linux, GDI on Windows (one source file per platform).
std::unique_ptr<FontSource> system_font_source();

}  // namespace kalvix::studio
