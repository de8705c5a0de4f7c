// The studio's text face, linked into the program as the font file itself (Liberation Sans from
// Debian's fonts-liberation2; its path comes from the build). Dear ImGui's own font is a 13-pixel
// bitmap face: too wide for the side panel's texts and ragged when enlarged for headings.
#include "studio/studio_font.hpp"

#include <stb/stb_truetype.h>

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
        if (offset < 0 || !directory_fits(static_cast<std::size_t>(offset))) return false;
        return stbtt_InitFont(&info_, bytes_.data(), offset) != 0;
    }

    std::string_view name() const override { return name_; }
    std::span<const unsigned char> bytes() const override { return bytes_; }
    int index() const override { return index_; }
    bool has(char32_t character) const override {
        return stbtt_FindGlyphIndex(&info_, static_cast<int>(character)) != 0;
    }

private:
    // Every table the directory names lies within the bytes.
    bool directory_fits(std::size_t offset) const {
        const auto u16 = [&](std::size_t at) { return std::size_t{bytes_[at]} << 8 | bytes_[at + 1]; };
        const auto u32 = [&](std::size_t at) { return u16(at) << 16 | u16(at + 2); };
        if (bytes_.size() < 12 || offset > bytes_.size() - 12) return false;
        const std::size_t tables = u16(offset + 4);
        if (tables * 16 > bytes_.size() - offset - 12) return false;
        for (std::size_t i = 0; i < tables; ++i) {
            const std::size_t record = offset + 12 + i * 16;
            const std::size_t start = u32(record + 8);
            const std::size_t length = u32(record + 12);
            if (start > bytes_.size() || length > bytes_.size() - start) return false;
        }
        return true;
    }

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

}  // namespace kalvix::studio
