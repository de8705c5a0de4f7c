# The PNG/JPEG decoder comes from Debian's stb_image.h (v2.27), which trusts corrupt JPEG data in
# a few places: a Huffman table may declare more codes than it has room for, a code may map
# outside the table, and the bit reader keeps reading after the data ran out. The decoder file
# compiles a copy of the header with the bounds checks of later releases added; configuring
# fails if the header no longer reads as expected.
set(KALVIX_STB_IN /usr/include/stb/stb_image.h)
set(KALVIX_STB_DIR ${CMAKE_BINARY_DIR}/checked-include)
file(READ ${KALVIX_STB_IN} KALVIX_STB)

function(kalvix_stb_check find replace)
  string(FIND "${KALVIX_STB}" "${find}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${KALVIX_STB_IN} changed: cannot find \"${find}\"")
  endif()
  string(REPLACE "${find}" "${replace}" patched "${KALVIX_STB}")
  set(KALVIX_STB "${patched}" PARENT_SCOPE)
endfunction()

# Huffman table definitions with more than 256 codes.
kalvix_stb_check("               n += sizes[i];\n            }\n"
  "               n += sizes[i];\n            }\n            if (n > 256) return stbi__err(\"bad DHT header\",\"Corrupt JPEG\");\n")
# Symbol ids outside the table.
kalvix_stb_check("   c = ((j->code_buffer >> (32 - k)) & stbi__bmask[k]) + h->delta[k];\n"
  "   c = ((j->code_buffer >> (32 - k)) & stbi__bmask[k]) + h->delta[k];\n   if (c < 0 || c >= 256) return -1;\n")
# Reading bits that the data does not have.
kalvix_stb_check("   if (j->code_bits < n) stbi__grow_buffer_unsafe(j);\n\n   sgn ="
  "   if (j->code_bits < n) stbi__grow_buffer_unsafe(j);\n   if (j->code_bits < n) return 0;\n\n   sgn =")
kalvix_stb_check("   if (j->code_bits < n) stbi__grow_buffer_unsafe(j);\n   k = stbi_lrot"
  "   if (j->code_bits < n) stbi__grow_buffer_unsafe(j);\n   if (j->code_bits < n) return 0;\n   k = stbi_lrot")
kalvix_stb_check("   if (j->code_bits < 1) stbi__grow_buffer_unsafe(j);\n   k = j->code_buffer;"
  "   if (j->code_bits < 1) stbi__grow_buffer_unsafe(j);\n   if (j->code_bits < 1) return 0;\n   k = j->code_buffer;")
# A scan may name a Huffman table that was never defined; its limits are all zero, and the
# search for the code length would run off the end of the table.
kalvix_stb_check("   for (k=FAST_BITS+1 ; ; ++k)\n      if (temp < h->maxcode[k])"
  "   for (k=FAST_BITS+1 ; k < 17 ; ++k)\n      if (temp < h->maxcode[k])")
kalvix_stb_check("s = r & 15; // combined length\n"
  "s = r & 15; // combined length\n if (s > j->code_bits) return stbi__err(\"bad huffman code\", \"Corrupt JPEG\");\n")

file(WRITE ${KALVIX_STB_DIR}/stb_image_checked.h.new "${KALVIX_STB}")
configure_file(${KALVIX_STB_DIR}/stb_image_checked.h.new ${KALVIX_STB_DIR}/stb_image_checked.h COPYONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KALVIX_STB_IN})

# Its integer arithmetic on corrupt data also wraps and shifts past the width of its operands:
# define the wrapping, and leave those two classes out of the sanitizer checks for this one
# file. Memory errors and every other check stay on.
set(KALVIX_STB_OPTIONS "-isystem;${KALVIX_STB_DIR};-fwrapv")
if(KALVIX_SANITIZE)
  list(APPEND KALVIX_STB_OPTIONS "-fno-sanitize=shift,signed-integer-overflow")
endif()
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/core/image_decoder.cpp PROPERTIES COMPILE_OPTIONS
  "${KALVIX_STB_OPTIONS}")
