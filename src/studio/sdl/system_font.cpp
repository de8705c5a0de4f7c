// The system's faces on Linux: fontconfig sorts the installed faces for the characters the
// studio's face lacks, and the best of them is read from its file.
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.hpp"
#include "studio/studio_font.hpp"

namespace kalvix::studio {

namespace {

// Faces of the sorted list looked at: the ones that cover the characters come first.
constexpr int MAX_CANDIDATES = 32;

struct PatternDeleter {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
struct CharSetDeleter {
    void operator()(FcCharSet* set) const { FcCharSetDestroy(set); }
};
struct FontSetDeleter {
    void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};

std::shared_ptr<const FontFace> read_face(const std::string& file, int index, std::size_t max_bytes) {
    auto opened = platform::InputFile::open(file);
    if (!opened) return nullptr;
    const auto size = opened->size();
    if (!size || *size > max_bytes) return nullptr;
    auto bytes = platform::read_rest(*opened, *size);
    if (!bytes || bytes->size() > max_bytes) return nullptr;
    return freetype_face(file, std::move(*bytes), index);
}

class FontconfigSource final : public FontSource {
public:
    std::shared_ptr<const FontFace> find(std::span<const char32_t> missing, std::size_t max_bytes) override {
        if (missing.empty() || !FcInit()) return nullptr;
        const std::unique_ptr<FcCharSet, CharSetDeleter> wanted(FcCharSetCreate());
        const std::unique_ptr<FcPattern, PatternDeleter> pattern(FcPatternCreate());
        if (!wanted || !pattern) return nullptr;
        for (const char32_t c : missing) FcCharSetAddChar(wanted.get(), c);
        FcPatternAddCharSet(pattern.get(), FC_CHARSET, wanted.get());
        FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
        FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
        FcDefaultSubstitute(pattern.get());
        FcResult result = FcResultNoMatch;
        const std::unique_ptr<FcFontSet, FontSetDeleter> sorted(
            FcFontSort(nullptr, pattern.get(), FcFalse, nullptr, &result));
        if (!sorted) return nullptr;
        // The faces that have the most of the characters first, among the first of the list (as
        // sorted, among equals). One FreeType refuses, or one too large, gives way to the next,
        // and is not offered again.
        struct Candidate {
            FcChar32 count;
            int order;
            std::string file;
            int index;
        };
        std::vector<Candidate> candidates;
        for (int i = 0; i < std::min(sorted->nfont, MAX_CANDIDATES); ++i) {
            FcPattern* font = sorted->fonts[i];
            FcChar8* file = nullptr;
            FcCharSet* has = nullptr;
            int index = 0;
            if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file) continue;
            if (FcPatternGetCharSet(font, FC_CHARSET, 0, &has) != FcResultMatch || !has) continue;
            if (FcPatternGetInteger(font, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
            // fontconfig's index carries the instance of a variable face in its high bits.
            Candidate candidate{FcCharSetIntersectCount(wanted.get(), has), i, reinterpret_cast<const char*>(file),
                                index & 0xFFFF};
            if (candidate.count > 0 && std::ranges::find(refused_, key(candidate.file, candidate.index)) == refused_.end()) {
                candidates.push_back(std::move(candidate));
            }
        }
        std::ranges::sort(candidates, [](const Candidate& a, const Candidate& b) {
            return a.count != b.count ? a.count > b.count : a.order < b.order;
        });
        for (const Candidate& candidate : candidates) {
            if (auto face = read_face(candidate.file, candidate.index, max_bytes)) return face;
            refused_.push_back(key(candidate.file, candidate.index));
        }
        return nullptr;
    }

private:
    static std::string key(const std::string& file, int index) { return file + '\n' + std::to_string(index); }

    // Faces that could not be read: not offered again.
    std::vector<std::string> refused_;
};

}  // namespace

std::unique_ptr<FontSource> system_font_source() { return std::make_unique<FontconfigSource>(); }

}  // namespace kalvix::studio
