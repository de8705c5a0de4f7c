/*
 * FreeType's options in the Windows build (cmake/freetype.cmake): the source package's, less
 * those that need a module or a library the build leaves out, and less the Mac resource-fork
 * faces, which FreeType would otherwise look for in any bytes that are not a known font format:
 * one parser fewer for hostile files.
 */

#ifndef KALVIX_FTOPTION_H
#define KALVIX_FTOPTION_H

#include <freetype/config/ftoption.h>

/* The lzw and gzip modules (and with gzip, WOFF faces) and the OT-SVG renderer are not built. */
#undef FT_CONFIG_OPTION_USE_LZW
#undef FT_CONFIG_OPTION_USE_ZLIB
#undef FT_CONFIG_OPTION_SVG

#undef FT_CONFIG_OPTION_MAC_FONTS
#undef FT_CONFIG_OPTION_GUESSING_EMBEDDED_RFORK

#endif
