# Dear ImGui for the Windows studio: version 1.86, compiled from Debian's source package `imgui`
# (scripts/fetch-source.sh unpacks it into .cache/imgui), with the Win32 and OpenGL 3 back ends and
# its FreeType font builder (misc/freetype, on FreeType from cmake/freetype.cmake): no face is read
# by stb_truetype, which is not made for untrusted files. The rectangle packer comes from Debian's
# stb headers, as in the libimgui that Debian builds for Linux.
#
# Dear ImGui is not our code: it builds with its own flags (no -Werror), and its headers are
# system headers to ours. Users include <imgui_freetype.h>, as with Debian's libimgui-dev, and
# FreeType's own headers.
set(KALVIX_IMGUI_DIR ${PROJECT_SOURCE_DIR}/.cache/imgui/imgui-1.86)
if(NOT EXISTS ${KALVIX_IMGUI_DIR}/imgui.cpp)
  message(FATAL_ERROR "Dear ImGui's source is missing (${KALVIX_IMGUI_DIR}): run `bash scripts/fetch-source.sh` (scripts/setup.sh runs it too), which fetches it from this machine's Debian sources")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/freetype.cmake)

set(stb_implementation ${CMAKE_CURRENT_BINARY_DIR}/imgui_stb.cpp)
file(WRITE ${stb_implementation}.new
     "// The stb part that Dear ImGui uses, from Debian's header.\n"
     "#define STB_RECT_PACK_IMPLEMENTATION\n#include <stb/stb_rect_pack.h>\n")
file(COPY_FILE ${stb_implementation}.new ${stb_implementation} ONLY_IF_DIFFERENT)

add_library(kalvix_imgui STATIC
            ${KALVIX_IMGUI_DIR}/imgui.cpp
            ${KALVIX_IMGUI_DIR}/imgui_draw.cpp
            ${KALVIX_IMGUI_DIR}/imgui_tables.cpp
            ${KALVIX_IMGUI_DIR}/imgui_widgets.cpp
            ${KALVIX_IMGUI_DIR}/backends/imgui_impl_win32.cpp
            ${KALVIX_IMGUI_DIR}/backends/imgui_impl_opengl3.cpp
            ${KALVIX_IMGUI_DIR}/misc/freetype/imgui_freetype.cpp
            ${stb_implementation})
# Only the flags that keep the arithmetic as everywhere else; no warnings of ours.
set_property(TARGET kalvix_imgui PROPERTY COMPILE_OPTIONS -ffp-contract=off -fno-fast-math -w)
target_compile_definitions(kalvix_imgui
  PUBLIC
    # Fonts are built by FreeType: the stb_truetype builder is not compiled.
    IMGUI_ENABLE_FREETYPE
    IMGUI_DISABLE_STB_RECT_PACK_IMPLEMENTATION
    "IMGUI_STB_RECT_PACK_FILENAME=<stb/stb_rect_pack.h>"
  PRIVATE
    # The studio has no use for game controllers.
    IMGUI_IMPL_WIN32_DISABLE_GAMEPAD)
target_include_directories(kalvix_imgui SYSTEM PUBLIC ${KALVIX_IMGUI_DIR} ${KALVIX_IMGUI_DIR}/misc/freetype)
target_link_libraries(kalvix_imgui PUBLIC kalvix_deps kalvix_freetype opengl32 dwmapi gdi32 user32 imm32)
