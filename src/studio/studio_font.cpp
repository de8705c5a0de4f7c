// The studio's text face, linked into the program as the font file itself (Liberation Sans from
// Debian's fonts-liberation2; its path comes from the build). Dear ImGui's own font is a 13-pixel
// bitmap face: too wide for the side panel's texts and ragged when enlarged for headings.
#include "studio/studio_font.hpp"

#include <stb/stb_truetype.h>

#include <algorithm>
#include <limits>

#ifdef _WIN32
#define KALVIX_READ_ONLY_SECTION ".section .rdata,\"dr\"\n"
#else
#define KALVIX_READ_ONLY_SECTION ".section .rodata\n"
#endif

asm(KALVIX_READ_ONLY_SECTION
    ".p2align 4\n"
    ".globl kalvix_studio_font_begin\n"
    "kalvix_studio_font_begin:\n"
    ".incbin \"" KALVIX_STUDIO_FONT_FILE "\"\n"
    ".globl kalvix_studio_font_end\n"
    "kalvix_studio_font_end:\n"
    ".byte 0\n"
    ".text\n");

extern "C" const unsigned char kalvix_studio_font_begin[];
extern "C" const unsigned char kalvix_studio_font_end[];

namespace kalvix::studio {

std::span<const unsigned char> studio_font() {
    return {kalvix_studio_font_begin, static_cast<std::size_t>(kalvix_studio_font_end - kalvix_studio_font_begin)};
}

namespace {

std::size_t u16(std::span<const unsigned char> bytes, std::size_t at) {
    return std::size_t{bytes[at]} << 8 | bytes[at + 1];
}
std::size_t u32(std::span<const unsigned char> bytes, std::size_t at) { return u16(bytes, at) << 16 | u16(bytes, at + 2); }

struct TableRecord {
    std::string_view tag;
    std::size_t start = 0;
    std::size_t length = 0;
};

// The tables of the face whose table directory starts at offset, as far as they lie within the
// bytes: a record that points outside them ends the list.
std::vector<TableRecord> table_directory(std::span<const unsigned char> bytes, std::size_t offset) {
    std::vector<TableRecord> tables;
    if (bytes.size() < 12 || offset > bytes.size() - 12) return tables;
    const std::size_t count = u16(bytes, offset + 4);
    if (count > (bytes.size() - offset - 12) / 16) return tables;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t record = offset + 12 + i * 16;
        TableRecord table{std::string_view(reinterpret_cast<const char*>(bytes.data() + record), 4),
                          u32(bytes, record + 8), u32(bytes, record + 12)};
        if (table.start > bytes.size() || table.length > bytes.size() - table.start) break;
        tables.push_back(table);
    }
    return tables;
}

// Whether count bytes from at lie within the bytes.
bool inside(std::span<const unsigned char> bytes, std::size_t at, std::size_t count) {
    return at <= bytes.size() && count <= bytes.size() - at;
}

// The first table of the tag, as the rasteriser finds it: one at offset 0 counts as none.
const TableRecord* find_table(const std::vector<TableRecord>& tables, std::string_view tag) {
    const auto table = std::ranges::find(tables, tag, &TableRecord::tag);
    return table == tables.end() || table->start == 0 ? nullptr : &*table;
}

// A format 4 map: segments found by a binary search whose steps come from the subtable's header,
// each mapping by a delta or through glyphIdArray at its idRangeOffset.
bool segment_map_inside(std::span<const unsigned char> bytes, std::size_t map) {
    if (!inside(bytes, map, 14)) return false;
    const std::size_t segments = u16(bytes, map + 6) >> 1;
    // endCode, a pad, then startCode, idDelta and idRangeOffset.
    if (segments == 0 || !inside(bytes, map + 14, 2 + 8 * segments)) return false;
    // The search starts rangeShift into endCode and adds halves of searchRange, entrySelector
    // times: the furthest segment it can reach must be one.
    std::size_t reach = u16(bytes, map + 12) >> 1;
    std::size_t step = u16(bytes, map + 8) >> 1;
    for (std::size_t steps = u16(bytes, map + 10); steps > 0 && step > 0; --steps) reach += step >>= 1;
    if (reach >= segments) return false;
    const std::size_t ends = map + 14;
    const std::size_t starts = ends + 2 + 2 * segments;
    const std::size_t range_offsets = starts + 4 * segments;
    for (std::size_t i = 0; i < segments; ++i) {
        const std::size_t end = u16(bytes, ends + 2 * i);
        const std::size_t start = u16(bytes, starts + 2 * i);
        const std::size_t entry = range_offsets + 2 * i;
        const std::size_t offset = u16(bytes, entry);
        if (offset != 0 && end >= start && !inside(bytes, entry + offset, 2 * (end - start + 1))) return false;
    }
    return true;
}

// A format 12 or 13 map: groups of characters, each to a run of glyphs or to one glyph. Their
// glyph numbers are 32 bits, which the rasteriser takes as an int and looks up in loca below 0
// unchecked: each must be one of the face's glyphs.
bool group_map_inside(std::span<const unsigned char> bytes, std::size_t map, std::size_t glyphs) {
    const bool runs = u16(bytes, map) == 12;
    const std::size_t groups = u32(bytes, map + 12);
    if (groups > (bytes.size() - map - 16) / 12) return false;
    for (std::size_t i = 0; i < groups; ++i) {
        const std::size_t group = map + 16 + 12 * i;
        const std::size_t first = u32(bytes, group);
        const std::size_t last = u32(bytes, group + 4);
        if (last < first) continue;  // no character falls in it
        if (u32(bytes, group + 8) + (runs ? last - first : 0) >= glyphs) return false;
    }
    return true;
}

// The character map subtable the rasteriser reads for has() and for every glyph it draws,
// trusting the counts and offsets inside it.
bool map_inside(std::span<const unsigned char> bytes, std::size_t map, std::size_t glyphs) {
    if (!inside(bytes, map, 4)) return false;
    const std::size_t format = u16(bytes, map);
    const bool wide = format == 12 || format == 13;
    if (!inside(bytes, map, wide ? 16 : 6)) return false;
    if (!inside(bytes, map, wide ? u32(bytes, map + 4) : u16(bytes, map + 2))) return false;
    switch (format) {
        case 0:  // a glyph byte for each character below the length
            return true;
        case 6:  // a glyph for each of count characters from the first
            return inside(bytes, map, 10) && inside(bytes, map + 10, 2 * u16(bytes, map + 8));
        case 4:
            return segment_map_inside(bytes, map);
        case 12:
        case 13:
            return group_map_inside(bytes, map, glyphs);
        default:  // formats the rasteriser cannot read
            return false;
    }
}

// loca's offsets into glyf, as the rasteriser takes them for each glyph below the count: each
// lies within the bytes, and a glyph that is not empty has its header there (its contour count
// and box, read before the rest of it).
bool glyph_offsets_inside(std::span<const unsigned char> bytes, std::size_t loca, std::size_t glyf,
                          std::size_t glyphs, std::size_t format) {
    if (format > 1) return false;
    const std::size_t entry = format == 0 ? 2 : 4;
    if (!inside(bytes, loca, (glyphs + 1) * entry)) return false;
    const auto offset = [&](std::size_t glyph) {
        const std::size_t at = loca + glyph * entry;
        return glyf + (format == 0 ? 2 * u16(bytes, at) : u32(bytes, at));
    };
    std::size_t next = offset(0);
    for (std::size_t glyph = 0; glyph < glyphs; ++glyph) {
        const std::size_t start = next;
        next = offset(glyph + 1);
        if (start != next && !inside(bytes, start, 10)) return false;
    }
    return next <= bytes.size();
}

// Whether the rasteriser (stb_truetype) reads the face whose table directory starts at offset
// within the bytes, as far as it is checked here (the header says how far): every table the
// directory names, the fields it reads at fixed places, the character map it picks and loca.
bool face_inside(std::span<const unsigned char> bytes, std::size_t offset) {
    if (bytes.size() < 12 || offset > bytes.size() - 12) return false;
    const auto tables = table_directory(bytes, offset);
    if (tables.size() != u16(bytes, offset + 4)) return false;
    const TableRecord* cmap = find_table(tables, "cmap");
    const TableRecord* head = find_table(tables, "head");
    const TableRecord* hhea = find_table(tables, "hhea");
    const TableRecord* maxp = find_table(tables, "maxp");
    // The last fields read: head's indexToLocFormat at 50, hhea's numberOfHMetrics at 34, maxp's
    // glyph count at 4.
    if (!cmap || cmap->length < 4 || !head || head->length < 52 || !hhea || hhea->length < 36 ||
        (maxp && maxp->length < 6)) {
        return false;
    }
    // The last encoding record for Unicode (platform 0, or Windows' BMP or full repertoire) is the
    // one the rasteriser picks.
    const std::size_t records = u16(bytes, cmap->start + 2);
    if (records > (cmap->length - 4) / 8) return false;
    std::optional<std::size_t> map;
    for (std::size_t i = 0; i < records; ++i) {
        const std::size_t record = cmap->start + 4 + 8 * i;
        const std::size_t platform = u16(bytes, record);
        const std::size_t encoding = u16(bytes, record + 2);
        if (platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10))) {
            map = cmap->start + u32(bytes, record + 4);
        }
    }
    const std::size_t glyphs = maxp ? u16(bytes, maxp->start + 4) : 0xFFFF;
    if (!map || !map_inside(bytes, *map, glyphs)) return false;
    // Without glyf the face's outlines are CFF, which is not checked.
    const TableRecord* glyf = find_table(tables, "glyf");
    const TableRecord* loca = find_table(tables, "loca");
    if (!glyf) return true;
    return loca && glyph_offsets_inside(bytes, loca->start, glyf->start, glyphs, u16(bytes, head->start + 50));
}

// A face read by Dear ImGui's rasteriser (stb_truetype), which also answers which characters
// it has.
class TrueTypeFace final : public FontFace {
public:
    TrueTypeFace(std::string name, ByteList owned, std::span<const unsigned char> bytes, int index)
        : name_(std::move(name)), owned_(std::move(owned)), bytes_(bytes), index_(index) {}

    bool open() {
        // The rasteriser takes offsets as int and reads without a length: a face must lie within
        // what an int reaches, and its offsets are checked before any table is read.
        if (bytes_.size() < 12 || bytes_.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
            return false;
        }
        const int faces = stbtt_GetNumberOfFonts(bytes_.data());
        if (index_ < 0 || index_ >= faces) return false;
        // A collection's list of face offsets must lie within the bytes too.
        const bool collection = bytes_[0] == 't' && bytes_[1] == 't' && bytes_[2] == 'c' && bytes_[3] == 'f';
        if (collection && static_cast<std::size_t>(faces) > (bytes_.size() - 12) / 4) return false;
        const int offset = stbtt_GetFontOffsetForIndex(bytes_.data(), index_);
        if (offset < 0 || !face_inside(bytes_, static_cast<std::size_t>(offset))) return false;
        return stbtt_InitFont(&info_, bytes_.data(), offset) != 0;
    }

    std::string_view name() const override { return name_; }
    std::span<const unsigned char> bytes() const override { return bytes_; }
    int index() const override { return index_; }
    bool has(char32_t character) const override {
        // The rasteriser takes the character as an int: one beyond Unicode could turn negative.
        if (character > 0x10FFFF) return false;
        return stbtt_FindGlyphIndex(&info_, static_cast<int>(character)) != 0;
    }

private:
    std::string name_;
    ByteList owned_;
    std::span<const unsigned char> bytes_;
    int index_ = 0;
    stbtt_fontinfo info_{};
};

}  // namespace

std::shared_ptr<const FontFace> embedded_face() {
    auto face = std::make_shared<TrueTypeFace>("Liberation Sans", ByteList{}, studio_font(), 0);
    if (!face->open()) return nullptr;
    return face;
}

std::shared_ptr<const FontFace> truetype_face(std::string name, ByteList bytes, int index) {
    const std::span<const unsigned char> view(bytes);
    auto face = std::make_shared<TrueTypeFace>(std::move(name), std::move(bytes), view, index);
    if (!face->open()) return nullptr;
    return face;
}


std::optional<int> collection_face_with(std::span<const unsigned char> collection, std::string_view tag,
                                        std::span<const unsigned char> table) {
    if (collection.size() < 12 || std::string_view(reinterpret_cast<const char*>(collection.data()), 4) != "ttcf") {
        return std::nullopt;
    }
    const std::size_t faces = u32(collection, 8);
    for (std::size_t i = 0; i < faces && 12 + i * 4 + 4 <= collection.size(); ++i) {
        for (const TableRecord& record : table_directory(collection, u32(collection, 12 + i * 4))) {
            if (record.tag != tag) continue;
            const auto bytes = collection.subspan(record.start, record.length);
            if (std::ranges::equal(bytes, table)) return static_cast<int>(i);
        }
    }
    return std::nullopt;
}

std::optional<FaceMetrics> face_metrics(std::span<const unsigned char> bytes, int index) {
    if (bytes.size() < 12 || index < 0) return std::nullopt;
    std::size_t offset = 0;
    if (std::string_view(reinterpret_cast<const char*>(bytes.data()), 4) == "ttcf") {
        const std::size_t at = 12 + static_cast<std::size_t>(index) * 4;
        if (static_cast<std::size_t>(index) >= u32(bytes, 8) || at > bytes.size() - 4) return std::nullopt;
        offset = u32(bytes, at);
    } else if (index != 0) {
        return std::nullopt;
    }
    const auto signed16 = [&](std::size_t at) {
        const int value = static_cast<int>(u16(bytes, at));
        return value >= 0x8000 ? value - 0x10000 : value;
    };
    std::optional<int> units_per_em;
    std::optional<FaceMetrics> metrics;
    for (const TableRecord& table : table_directory(bytes, offset)) {
        if (table.tag == "head" && table.length >= 20) units_per_em = static_cast<int>(u16(bytes, table.start + 18));
        if (table.tag == "hhea" && table.length >= 8) {
            metrics = FaceMetrics{0, signed16(table.start + 4), signed16(table.start + 6)};
        }
    }
    if (!units_per_em || *units_per_em == 0 || !metrics || metrics->ascent <= metrics->descent) return std::nullopt;
    metrics->units_per_em = *units_per_em;
    return metrics;
}

}  // namespace kalvix::studio
