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

// A face from a font file or collection, checked to be one the rasteriser (stb_truetype, which
// trusts every offset and count in a face) reads within its bytes; nothing otherwise. Checked:
// the table directory; the fields read at fixed places of cmap, head, hhea and maxp; the
// character map subtable the rasteriser picks (format 0, 4, 6, 12 or 13, with its length, its
// segment or group arrays, the binary search's reach and glyphIdArray, and for 12 and 13 glyph
// numbers below maxp's count); and for a TrueType outline face, loca's offsets into glyf for
// every glyph below that count and the header (contour count and box) of each glyph that is not
// empty. Not checked: what the rasteriser reads inside an outline past its header (contour ends,
// flags, points, the components of a composite glyph), the CFF outlines of an OpenType face
// (read without a length), and the tables it reads by glyph number (hmtx, kern, GPOS).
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
