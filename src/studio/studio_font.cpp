// The studio's text face, linked into the program as the font file itself (Liberation Sans from
// Debian's fonts-liberation2; its path comes from the build). Dear ImGui's own font is a 13-pixel
// bitmap face: too wide for the side panel's texts and ragged when enlarged for headings.
#include "studio/studio_font.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <vector>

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

// The range of ems FreeType takes as sane; outside it a face's scales run wild.
constexpr int LEAST_EM = 16;
constexpr int MOST_EM = 16384;

struct LibraryDone {
    void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceDone {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using Library = std::unique_ptr<FT_LibraryRec_, LibraryDone>;
using Face = std::unique_ptr<FT_FaceRec_, FaceDone>;

// FreeType's own library: each face has one, so that faces share no state.
Library new_library() {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return nullptr;
    return Library(library);
}

// The face at index in the bytes, as FreeType opens it; null when it refuses them. The bytes
// must outlive the face.
Face open_face(FT_Library library, std::span<const unsigned char> bytes, int index) {
    // FreeType's sizes are longs (32 bits on Windows); its face index takes 16 bits, the
    // instance of a variable face the rest.
    if (!library || bytes.empty() || bytes.size() > static_cast<std::size_t>(std::numeric_limits<long>::max()) ||
        index < 0 || index > 0xFFFF) {
        return nullptr;
    }
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), index, &face) != 0) return nullptr;
    return Face(face);
}

// A face FreeType reads, which also answers which characters it has and how large their glyphs
// are. The bytes outlive the face (members end in reverse order).
class FreeTypeFace final : public FontFace {
public:
    FreeTypeFace(std::string name, ByteList owned, std::span<const unsigned char> bytes, int index)
        : name_(std::move(name)), owned_(std::move(owned)), bytes_(bytes), index_(index) {}

    bool open() {
        library_ = new_library();
        face_ = open_face(library_.get(), bytes_, index_);
        if (!face_ || !FT_IS_SFNT(face_) || !FT_IS_SCALABLE(face_)) return false;
        if (FT_Select_Charmap(face_.get(), FT_ENCODING_UNICODE) != 0) return false;
        metrics_ = FaceMetrics{face_->units_per_EM, face_->ascender, face_->descender};
        return metrics_.units_per_em >= LEAST_EM && metrics_.units_per_em <= MOST_EM &&
               metrics_.ascent > metrics_.descent;
    }

    std::string_view name() const override { return name_; }
    std::span<const unsigned char> bytes() const override { return bytes_; }
    int index() const override { return index_; }
    bool has(char32_t character) const override { return FT_Get_Char_Index(face_.get(), character) != 0; }
    FaceMetrics metrics() const override { return metrics_; }

    std::optional<GlyphBox> glyph_box(char32_t character) const override {
        if (const auto known = boxes_.find(character); known != boxes_.end()) return known->second;
        return boxes_[character] = read_box(character);
    }

private:
    // The outline as designed: unscaled and unhinted, and never a bitmap strike.
    std::optional<GlyphBox> read_box(char32_t character) const {
        const FT_UInt glyph = FT_Get_Char_Index(face_.get(), character);
        if (glyph == 0) return std::nullopt;
        if (FT_Load_Glyph(face_.get(), glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) {
            return std::nullopt;
        }
        const FT_GlyphSlot slot = face_->glyph;
        if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return std::nullopt;
        FT_BBox box{};
        FT_Outline_Get_CBox(&slot->outline, &box);
        return GlyphBox{box.xMin, box.yMin, box.xMax, box.yMax};
    }

    std::string name_;
    ByteList owned_;
    std::span<const unsigned char> bytes_;
    int index_ = 0;
    Library library_;
    Face face_;
    FaceMetrics metrics_;
    // Each glyph is read once, when the atlas first asks for it.
    mutable std::unordered_map<char32_t, std::optional<GlyphBox>> boxes_;
};

}  // namespace

std::shared_ptr<const FontFace> embedded_face() {
    auto face = std::make_shared<FreeTypeFace>("Liberation Sans", ByteList{}, studio_font(), 0);
    if (!face->open()) return nullptr;
    return face;
}

std::shared_ptr<const FontFace> freetype_face(std::string name, ByteList bytes, int index) {
    const std::span<const unsigned char> view(bytes);
    auto face = std::make_shared<FreeTypeFace>(std::move(name), std::move(bytes), view, index);
    if (!face->open()) return nullptr;
    return face;
}

std::optional<int> collection_face_with(std::span<const unsigned char> collection, std::string_view tag,
                                        std::span<const unsigned char> table) {
    if (tag.size() != 4 || collection.size() < 4 ||
        std::string_view(reinterpret_cast<const char*>(collection.data()), 4) != "ttcf") {
        return std::nullopt;
    }
    const Library library = new_library();
    const FT_ULong wanted = FT_MAKE_TAG(tag[0], tag[1], tag[2], tag[3]);
    std::vector<FT_Byte> bytes;
    // The first face tells how many the collection holds.
    FT_Long faces = 1;
    for (FT_Long i = 0; i < faces; ++i) {
        const Face face = open_face(library.get(), collection, static_cast<int>(i));
        if (i == 0 && face) faces = face->num_faces;
        FT_ULong length = 0;
        if (!face || FT_Load_Sfnt_Table(face.get(), wanted, 0, nullptr, &length) != 0 || length != table.size()) {
            continue;
        }
        bytes.resize(length);
        if (FT_Load_Sfnt_Table(face.get(), wanted, 0, bytes.data(), &length) == 0 && std::ranges::equal(bytes, table)) {
            return static_cast<int>(i);
        }
    }
    return std::nullopt;
}

}  // namespace kalvix::studio
