// The system's faces on Windows: GDI names the installed families; the one whose glyph set holds
// the most of the characters the studio's face lacks is selected, and its bytes come from GDI
// itself (GetFontData), so whatever the file is called or wherever it lies, a face the system
// has is found. A face inside a collection (.ttc) is read with the whole collection and found in
// it by its name table.
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "studio/studio_font.hpp"

namespace kalvix::studio {

namespace {

// GetFontData's table tags, the four letters in file order read as a little-endian number.
constexpr DWORD COLLECTION_TAG = 0x66637474;  // 'ttcf'
constexpr DWORD NAME_TAG = 0x656D616E;        // 'name'

struct Family {
    LOGFONTW font{};
    std::vector<WCHAR> glyphs;  // the GLYPHSET of GetFontUnicodeRanges, read when first needed
    bool read = false;
    bool refused = false;
};

int CALLBACK add_family(const LOGFONTW* font, const TEXTMETRICW*, DWORD type, LPARAM list) {
    auto& families = *reinterpret_cast<std::vector<Family>*>(list);
    // Vertical faces ("@" names) lie on their side; bitmap and vector faces have no outlines.
    if (!(type & TRUETYPE_FONTTYPE) || font->lfFaceName[0] == L'@') return 1;
    const std::wstring_view name(font->lfFaceName);
    const bool known = std::ranges::any_of(families, [&](const Family& f) { return name == f.font.lfFaceName; });
    if (!known) families.push_back(Family{*font, {}, false, false});
    return 1;
}

// A memory DC with a font of the family selected into it, released together.
class Selected {
public:
    Selected(HDC dc, const LOGFONTW& family) : dc_(dc) {
        LOGFONTW wanted = family;
        wanted.lfHeight = -16;
        wanted.lfWidth = 0;
        wanted.lfQuality = DEFAULT_QUALITY;
        font_ = CreateFontIndirectW(&wanted);
        if (font_) old_ = SelectObject(dc_, font_);
    }
    ~Selected() {
        if (old_) SelectObject(dc_, old_);
        if (font_) DeleteObject(font_);
    }
    Selected(const Selected&) = delete;
    Selected& operator=(const Selected&) = delete;
    bool ok() const { return old_ != nullptr; }

private:
    HDC dc_;
    HFONT font_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

// A whole table, or the whole font for tag 0, when it takes at most max_bytes.
std::optional<ByteList> font_data(HDC dc, DWORD tag, std::size_t max_bytes) {
    const DWORD size = GetFontData(dc, tag, 0, nullptr, 0);
    if (size == GDI_ERROR || size == 0 || size > max_bytes) return std::nullopt;
    ByteList bytes(size);
    if (GetFontData(dc, tag, 0, bytes.data(), size) != size) return std::nullopt;
    return bytes;
}

class GdiSource final : public FontSource {
public:
    GdiSource() : dc_(CreateCompatibleDC(nullptr)) {}
    ~GdiSource() override {
        if (dc_) DeleteDC(dc_);
    }
    GdiSource(const GdiSource&) = delete;
    GdiSource& operator=(const GdiSource&) = delete;

    std::shared_ptr<const FontFace> find(std::span<const char32_t> missing, std::size_t max_bytes) override {
        if (!dc_ || missing.empty()) return nullptr;
        if (!listed_) list_families();
        // The families that hold the most of the characters first. One that cannot be read, or is
        // larger than allowed (the allowance only shrinks), gives way to the next for good.
        std::vector<std::pair<std::size_t, Family*>> candidates;
        for (Family& family : families_) {
            if (family.refused) continue;
            if (const std::size_t count = coverage(family, missing)) candidates.emplace_back(count, &family);
        }
        std::ranges::stable_sort(candidates, std::ranges::greater{}, [](const auto& c) { return c.first; });
        for (const auto& [count, family] : candidates) {
            if (auto face = read_face(*family, max_bytes)) return face;
            family->refused = true;
        }
        return nullptr;
    }

private:
    void list_families() {
        listed_ = true;
        LOGFONTW all{};
        all.lfCharSet = DEFAULT_CHARSET;
        EnumFontFamiliesExW(dc_, &all, add_family, reinterpret_cast<LPARAM>(&families_), 0);
    }

    // How many of the characters the family's glyph set holds.
    std::size_t coverage(Family& family, std::span<const char32_t> missing) {
        if (!family.read) {
            family.read = true;
            const Selected selected(dc_, family.font);
            if (!selected.ok()) return 0;
            const DWORD size = GetFontUnicodeRanges(dc_, nullptr);
            if (size < sizeof(GLYPHSET)) return 0;
            family.glyphs.assign((size + sizeof(WCHAR) - 1) / sizeof(WCHAR), 0);
            if (GetFontUnicodeRanges(dc_, reinterpret_cast<GLYPHSET*>(family.glyphs.data())) != size) {
                family.glyphs.clear();
            }
        }
        if (family.glyphs.empty()) return 0;
        const auto* bytes = reinterpret_cast<const char*>(family.glyphs.data());
        const auto& set = *reinterpret_cast<const GLYPHSET*>(bytes);
        // The ranges follow the header: as many as the answer really holds, whatever cRanges claims.
        const auto* first = reinterpret_cast<const WCRANGE*>(bytes + offsetof(GLYPHSET, ranges));
        const std::size_t room =
            (family.glyphs.size() * sizeof(WCHAR) - offsetof(GLYPHSET, ranges)) / sizeof(WCRANGE);
        const std::size_t ranges = std::min<std::size_t>(set.cRanges, room);
        std::size_t count = 0;
        for (const char32_t c : missing) {
            for (std::size_t i = 0; i < ranges; ++i) {
                const WCRANGE& range = first[i];
                if (c >= range.wcLow && c - range.wcLow < range.cGlyphs) {
                    ++count;
                    break;
                }
            }
        }
        return count;
    }

    std::shared_ptr<const FontFace> read_face(const Family& family, std::size_t max_bytes) {
        const Selected selected(dc_, family.font);
        if (!selected.ok()) return nullptr;
        const std::string name = utf16_to_utf8(std::wstring_view(family.font.lfFaceName));
        if (GetFontData(dc_, COLLECTION_TAG, 0, nullptr, 0) != GDI_ERROR) {
            auto collection = font_data(dc_, COLLECTION_TAG, max_bytes);
            if (!collection) return nullptr;
            const auto names = font_data(dc_, NAME_TAG, max_bytes);
            const auto index = names ? collection_face_with(*collection, "name", *names) : std::nullopt;
            return freetype_face(name, std::move(*collection), index.value_or(0));
        }
        auto whole = font_data(dc_, 0, max_bytes);
        if (!whole) return nullptr;
        return freetype_face(name, std::move(*whole), 0);
    }

    HDC dc_;
    bool listed_ = false;
    std::vector<Family> families_;
};

}  // namespace

std::unique_ptr<FontSource> system_font_source() { return std::make_unique<GdiSource>(); }

}  // namespace kalvix::studio
