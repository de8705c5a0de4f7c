#pragma once
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/byte_list.hpp"
#include "studio/glyph_plan.hpp"

namespace kalvix::studio {

// The bytes of the studio's TrueType font, in the program's constant data.
std::span<const unsigned char> studio_font();

// The studio's own face, as the glyph planner sees it.
std::shared_ptr<const FontFace> embedded_face();

// A face of a font file or collection as FreeType reads it, for faces installed by anyone: one
// FreeType opens as a scalable TrueType or OpenType face (TrueType or CFF outlines) with a Unicode
// character map and sane metrics (an em of 16 to 16384 units, the ascent above the descent), so
// that its glyphs can be sized; nothing otherwise. Each glyph is read only when asked for: one
// FreeType cannot read has no box.
std::shared_ptr<const FontFace> freetype_face(std::string name, ByteList bytes, int index);

// The index of the face in a collection (a .ttc) whose table of the tag (four letters) holds
// exactly these bytes: how a face the system selected is found in its collection. Nothing when no
// face matches.
std::optional<int> collection_face_with(std::span<const unsigned char> collection, std::string_view tag,
                                        std::span<const unsigned char> table);

// The system's faces: fontconfig on Linux, GDI on Windows (one source file per platform).
std::unique_ptr<FontSource> system_font_source();

}  // namespace kalvix::studio
