#pragma once
// Which characters the studio's font atlas holds and which face draws each of them. The atlas
// holds the characters of the texts the studio shows, no more: a face with thousands of glyphs
// (Japanese) costs only the glyphs in use. The studio's own face draws every character it has; a
// face of the system found for the rest draws those; a character no face has is drawn as the
// replacement glyph (U+FFFD), never as "?".
//
// Portable and free of the GUI toolkit: the toolkit turns a plan into its atlas.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kalvix::studio {

inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;
// Dear ImGui's characters are 16 bits wide: a character beyond them is drawn as U+FFFD.
inline constexpr char32_t LAST_ATLAS_CHARACTER = 0xFFFF;
// The atlas always holds these, as Dear ImGui's default range, less the control characters: an
// ASCII or Latin-1 text never asks for a rebuild.
inline constexpr char32_t FIRST_BASE_CHARACTER = 0x20;
inline constexpr char32_t LAST_BASE_CHARACTER = 0xFF;

// C0 and C1 controls and DEL: never drawn as glyphs, so no face is looked for them.
constexpr bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// The characters of a UTF-8 text as the atlas sees them, in order: an invalid sequence and a
// character beyond LAST_ATLAS_CHARACTER become U+FFFD; control characters are dropped.
std::vector<char32_t> atlas_characters(std::string_view text);

// A face's vertical metrics in font units: its em, and the ascent and descent whose distance is
// what a face's pixel size spans when the toolkit sizes it.
struct FaceMetrics {
    int units_per_em = 0;
    int ascent = 0;
    int descent = 0;
};

// The box of a glyph's outline in font units: every point of it, on or off the curve, lies within.
struct GlyphBox {
    long x_min = 0;
    long y_min = 0;
    long x_max = 0;
    long y_max = 0;
};

// A TrueType or OpenType face: the bytes of its file or collection, the face's index in it, which
// characters it has, its metrics and its glyphs' boxes.
class FontFace {
public:
    virtual ~FontFace() = default;
    virtual std::string_view name() const = 0;
    virtual std::span<const unsigned char> bytes() const = 0;
    virtual int index() const = 0;
    virtual bool has(char32_t character) const = 0;
    virtual FaceMetrics metrics() const = 0;
    // Nothing when the face has no glyph for the character or its outline cannot be read.
    virtual std::optional<GlyphBox> glyph_box(char32_t character) const = 0;
};

// Where faces beyond the studio's own come from (the system's fonts).
class FontSource {
public:
    virtual ~FontSource() = default;
    // A face that has at least one of the characters (sorted, none of them in a face found
    // before), preferring the one that has the most, whose bytes take at most max_bytes; nothing
    // when the system has none.
    virtual std::shared_ptr<const FontFace> find(std::span<const char32_t> missing, std::size_t max_bytes) = 0;
};

// What the system's faces of one atlas may take in memory together: they are kept for the
// program's life. Enough for a face for each script of an ordinary multilingual file (a CJK
// collection is some 20 MB, most faces far less); a count of faces would not be.
inline constexpr std::size_t SYSTEM_FACE_BYTES = std::size_t{128} << 20;

struct FacePlan {
    std::shared_ptr<const FontFace> face;
    std::vector<char32_t> characters;  // sorted
};

struct AtlasPlan {
    // The studio's face first, then the system's faces in the order they were found.
    std::vector<FacePlan> faces;
    // Characters no face has: they are drawn as the replacement glyph.
    std::vector<char32_t> replaced;
    // No face has U+FFFD: the toolkit paints its glyph into the atlas itself.
    bool paint_replacement = false;
};

class GlyphPlanner {
public:
    // A source may be null: then the studio's face alone draws text.
    GlyphPlanner(std::shared_ptr<const FontFace> embedded, std::unique_ptr<FontSource> source);

    // Notes a text the studio shows. True when it brings characters the atlas does not hold yet;
    // they wait for the next plan.
    bool note(std::string_view text);
    bool pending() const { return !pending_.empty(); }
    // Whether the atlas holds (or will hold after the next plan) a face's glyph or the
    // replacement glyph for the character.
    bool noted(char32_t character) const;

    // Gives every character noted so far a face: the studio's own for each it has, then a face
    // found before, then one the source finds; U+FFFD to the replacement glyph otherwise.
    // Asks the source only for characters new since the last plan, never for U+FFFD alone (the
    // toolkit paints one), and for faces only while their bytes together stay within
    // SYSTEM_FACE_BYTES.
    const AtlasPlan& plan();
    // The face that draws the character in the plan, or null for the replacement glyph (or a
    // character not planned).
    const FontFace* face_of(char32_t character) const;

    // Starts a frame: the texts noted from now on are the ones shown now.
    void begin_frame();
    // The characters noted beyond those always held, in the order an atlas too small for all
    // keeps them: those of the latest frame that showed them first, and within a frame in the
    // order they were shown.
    std::vector<char32_t> by_priority() const;

private:
    void place(std::span<const char32_t> characters);

    std::unique_ptr<FontSource> source_;
    std::vector<bool> held_;  // by code point, up to LAST_ATLAS_CHARACTER
    std::vector<char32_t> pending_;
    AtlasPlan plan_;
    std::size_t face_bytes_left_;
    std::uint32_t frame_ = 1;
    std::uint32_t order_ = 0;
    // By code point, once a text beyond ASCII is noted: the frame that last showed it in the
    // high half, and the complement of its order in that frame in the low one, so that the
    // larger comes first.
    std::vector<std::uint64_t> seen_;
};

}  // namespace kalvix::studio
