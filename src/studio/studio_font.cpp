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

// Every table the directory names lies within the bytes.
bool directory_complete(std::span<const unsigned char> bytes, std::size_t offset) {
    if (bytes.size() < 12 || offset > bytes.size() - 12) return false;
    return table_directory(bytes, offset).size() == u16(bytes, offset + 4);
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
        if (offset < 0 || !directory_complete(bytes_, static_cast<std::size_t>(offset))) return false;
        return stbtt_InitFont(&info_, bytes_.data(), offset) != 0;
    }

    std::string_view name() const override { return name_; }
    std::span<const unsigned char> bytes() const override { return bytes_; }
    int index() const override { return index_; }
    bool has(char32_t character) const override {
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
