# FreeType for the Windows studio: version 2.12.1, compiled from Debian's source package `freetype`
# (scripts/fetch-source.sh unpacks it into .cache/freetype, with Debian's patches), as Dear ImGui's
# font builder and the studio's text read and draw every face with it.
#
# Only FreeType's own code, under the FreeType License: no zlib, bzip2, libpng, HarfBuzz or Brotli,
# and only the modules for TrueType and OpenType (CFF) faces and collections, the auto-hinter and
# the anti-aliased rasteriser (cmake/freetype/kalvix_ftmodule.h), with the options of
# cmake/freetype/kalvix_ftoption.h, which users of the library see too.
#
# FreeType is not our code: it builds with its own flags (no -Werror), and its headers are system
# headers to ours.
set(KALVIX_FREETYPE_DIR ${PROJECT_SOURCE_DIR}/.cache/freetype/freetype-2.12.1)
if(NOT EXISTS ${KALVIX_FREETYPE_DIR}/src/base/ftinit.c)
  message(FATAL_ERROR "FreeType's source is missing (${KALVIX_FREETYPE_DIR}): run `bash scripts/fetch-source.sh` (scripts/setup.sh runs it too), which fetches it from this machine's Debian sources")
endif()

set(freetype_sources
    # The base layer, with the parts that Dear ImGui's builder calls: bounding boxes, bitmaps,
    # glyph objects and the synthetic bold and oblique styles.
    base/ftsystem.c base/ftinit.c base/ftdebug.c base/ftbase.c
    base/ftbbox.c base/ftbitmap.c base/ftglyph.c base/ftsynth.c
    # The modules, one file each.
    autofit/autofit.c truetype/truetype.c cff/cff.c psaux/psaux.c psnames/psnames.c
    pshinter/pshinter.c sfnt/sfnt.c smooth/smooth.c)
list(TRANSFORM freetype_sources PREPEND ${KALVIX_FREETYPE_DIR}/src/)
add_library(kalvix_freetype STATIC ${freetype_sources})
# Only the flags that keep the arithmetic as everywhere else; no warnings of ours.
set_property(TARGET kalvix_freetype PROPERTY COMPILE_OPTIONS -ffp-contract=off -fno-fast-math -w)
target_compile_definitions(kalvix_freetype
  PUBLIC
    "FT_CONFIG_OPTIONS_H=<kalvix_ftoption.h>"
  PRIVATE
    FT2_BUILD_LIBRARY
    "FT_CONFIG_MODULES_H=<kalvix_ftmodule.h>")
target_include_directories(kalvix_freetype SYSTEM PUBLIC ${KALVIX_FREETYPE_DIR}/include ${CMAKE_CURRENT_LIST_DIR}/freetype)
