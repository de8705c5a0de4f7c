// The studio's text face, linked into the program as the font file itself (Liberation Sans from
// Debian's fonts-liberation2; its path comes from the build). Dear ImGui's own font is a 13-pixel
// bitmap face: too wide for the side panel's texts and ragged when enlarged for headings.
#include "studio/studio_font.hpp"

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

}  // namespace kalvix::studio
