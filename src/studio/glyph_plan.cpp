/*
 * Decodes UTF-8 texts into atlas characters and keeps, for each code point up to U+FFFF, whether
 * the atlas holds it and when it was last shown. note marks unheld characters as pending. plan
 * sorts the pending characters and place gives each to the first face that has it: the embedded
 * face first, then faces found before, then faces the source finds within the byte budget.
 * Whatever is left goes to the replaced list. begin_frame advances the frame count that seen_
 * stamps, and by_priority orders held characters by that stamp.
 */
#include "studio/glyph_plan.hpp"

#include <algorithm>

namespace kalvix::studio {

namespace {

// The next character of text from position at (advanced past it), U+FFFD for a byte that starts
// no valid sequence, as Dear ImGui reads it.
char32_t next_character(std::string_view text, std::size_t& at) {
    // Bytes are read as unsigned so the comparisons with 0x80 and the bit masks below hold
    // whatever the signedness of char.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t least = 0;
    // The lead's high bits give the sequence length; least is the smallest value that length may
    // encode, so an overlong form such as C0 80 (value 0, least 0x80) is rejected below.
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1Fu, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0Fu, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07u, least = 0x10000;
    } else {
        // A stray continuation byte (10xxxxxx) or a lead of F8 to FF starts no sequence.
        ++at;
        return REPLACEMENT_CHARACTER;
    }
    // A sequence cut off by the end of the text consumes only its lead byte, so decoding goes on
    // at the next byte.
    if (text.size() - at < length) {
        ++at;
        return REPLACEMENT_CHARACTER;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        if ((next & 0xC0) != 0x80) {
            // Only the lead is skipped, so the offending byte is decoded again as a lead of its
            // own: E3 41 gives U+FFFD, then 'A'.
            ++at;
            return REPLACEMENT_CHARACTER;
        }
        value = (value << 6) | (next & 0x3Fu);
    }
    // Overlong forms, values past U+10FFFF and UTF-16 surrogate halves are all replaced.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++at;
        return REPLACEMENT_CHARACTER;
    }
    at += length;
    return value;
}

// Leaves list sorted without duplicates; face_of and place find characters by binary search, which
// needs this.
void insert_sorted(std::vector<char32_t>& list, std::span<const char32_t> added) {
    list.insert(list.end(), added.begin(), added.end());
    std::ranges::sort(list);
    const auto [first, last] = std::ranges::unique(list);
    list.erase(first, last);
}

}  // namespace

std::vector<char32_t> atlas_characters(std::string_view text) {
    std::vector<char32_t> characters;
    std::size_t at = 0;
    while (at < text.size()) {
        char32_t c = next_character(text, at);
        // Controls are dropped outright, not replaced, so they never reach held_ or a face.
        if (is_control(c)) continue;
        // Past this line every character is at most U+FFFF, so it can index held_ and seen_, which
        // have 0x10000 entries.
        if (c > LAST_ATLAS_CHARACTER) c = REPLACEMENT_CHARACTER;
        characters.push_back(c);
    }
    return characters;
}

GlyphPlanner::GlyphPlanner(std::shared_ptr<const FontFace> embedded, std::unique_ptr<FontSource> source)
    : source_(std::move(source)), held_(LAST_ATLAS_CHARACTER + 1, false), face_bytes_left_(SYSTEM_FACE_BYTES) {
    // The embedded face is always faces[0]; it gets its characters at the first plan.
    plan_.faces.push_back(FacePlan{std::move(embedded), {}});
    // The base range and U+FFFD are pending and held from the start, so the first plan places them
    // and note never reports them as new.
    for (char32_t c = FIRST_BASE_CHARACTER; c <= LAST_BASE_CHARACTER; ++c) {
        if (!is_control(c)) pending_.push_back(c);
    }
    pending_.push_back(REPLACEMENT_CHARACTER);
    for (const char32_t c : pending_) held_[c] = true;
}

bool GlyphPlanner::noted(char32_t character) const {
    return character <= LAST_ATLAS_CHARACTER && held_[character];
}

bool GlyphPlanner::note(std::string_view text) {
    // Most texts are ASCII, which the atlas always holds: no decoding for them.
    if (std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return false;
    // seen_ is allocated only once a non-ASCII text is noted; by_priority returns nothing until
    // then.
    if (seen_.empty()) seen_.assign(LAST_ATLAS_CHARACTER + 1, 0);
    bool brought = false;
    for (const char32_t c : atlas_characters(text)) {
        // Only a character's first sighting in a frame is stamped: frame in the high half,
        // complement of the running order in the low half. In frame 3, the first character gets
        // low half 0xFFFFFFFF and the second 0xFFFFFFFE, so the first sorts larger. A repeat in
        // the same frame keeps its first stamp.
        if (seen_[c] >> 32 != frame_) seen_[c] = std::uint64_t{frame_} << 32 | ~order_++;
        // Held characters still get their stamp above but are not queued again.
        if (held_[c]) continue;
        held_[c] = true;
        pending_.push_back(c);
        brought = true;
    }
    return brought;
}

const AtlasPlan& GlyphPlanner::plan() {
    if (pending_.empty()) return plan_;
    // The pending list is moved out and cleared, so the characters that note brings during
    // placement start a fresh list.
    std::vector<char32_t> characters = std::move(pending_);
    pending_.clear();
    // Sorting here keeps every taken list below in ascending order, as insert_sorted and
    // binary_search expect.
    std::ranges::sort(characters);
    place(characters);
    return plan_;
}

void GlyphPlanner::place(std::span<const char32_t> characters) {
    // Each face takes what it has of what the faces before it left.
    std::vector<char32_t> left(characters.begin(), characters.end());
    // A face entry whose face is null takes nothing; the characters pass on to the later faces.
    for (FacePlan& face : plan_.faces) {
        if (left.empty()) break;
        std::vector<char32_t> taken;
        std::erase_if(left, [&](char32_t c) {
            if (!face.face || !face.face->has(c)) return false;
            taken.push_back(c);
            return true;
        });
        insert_sorted(face.characters, taken);
    }
    while (source_) {
        // U+FFFD is left out of the request, so the source is never asked for it alone; it is
        // still taken if the found face has it.
        std::vector<char32_t> wanted = left;
        std::erase(wanted, REPLACEMENT_CHARACTER);
        if (wanted.empty()) break;
        auto found = source_->find(wanted, face_bytes_left_);
        // Searching stops when the source finds nothing or when the face would go past the
        // remaining byte budget.
        if (!found || found->bytes().size() > face_bytes_left_) break;
        std::vector<char32_t> taken;
        for (const char32_t c : left) {
            if (found->has(c)) taken.push_back(c);
        }
        // A face that has none of them would be asked for again and again.
        if (std::ranges::all_of(taken, [](char32_t c) { return c == REPLACEMENT_CHARACTER; })) break;
        // taken is sorted because left is, so binary search finds the characters to remove.
        std::erase_if(left, [&](char32_t c) { return std::ranges::binary_search(taken, c); });
        // Only a face that is kept counts against the budget.
        face_bytes_left_ -= found->bytes().size();
        plan_.faces.push_back(FacePlan{std::move(found), std::move(taken)});
    }
    // Whatever no face took, U+FFFD included, is drawn as the replacement glyph.
    insert_sorted(plan_.replaced, left);
    // Recomputed at every plan, so it turns false once a found face supplies U+FFFD.
    plan_.paint_replacement = face_of(REPLACEMENT_CHARACTER) == nullptr;
}

void GlyphPlanner::begin_frame() {
    // frame_ starts at 1, so a seen_ entry of zero never matches a frame and the first sighting
    // always writes its stamp.
    ++frame_;
    order_ = 0;
}

std::vector<char32_t> GlyphPlanner::by_priority() const {
    std::vector<char32_t> characters;
    if (seen_.empty()) return characters;
    for (char32_t c = 0; c <= LAST_ATLAS_CHARACTER; ++c) {
        // Characters that are always held are left out; every other held character came through
        // note and so has a stamp.
        const bool always = (c >= FIRST_BASE_CHARACTER && c <= LAST_BASE_CHARACTER) || c == REPLACEMENT_CHARACTER;
        if (held_[c] && !always) characters.push_back(c);
    }
    // Latest seen first; among equals, in character order (as listed above).
    std::ranges::sort(characters, [&](char32_t a, char32_t b) { return seen_[a] != seen_[b] ? seen_[a] > seen_[b] : a < b; });
    // The list is sorted by descending stamp, and ascending code point where stamps are equal.
    return characters;
}

const FontFace* GlyphPlanner::face_of(char32_t character) const {
    // Faces are searched in plan order, so the earlier face wins a character that several faces
    // have; U+FFFD with no face gives null.
    for (const FacePlan& face : plan_.faces) {
        if (std::ranges::binary_search(face.characters, character)) return face.face.get();
    }
    return nullptr;
}

}  // namespace kalvix::studio
