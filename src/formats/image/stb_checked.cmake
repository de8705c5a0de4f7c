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

# A JPEG scan whose data has run out goes on decoding made-up zero bits to the last block, and
# a file may hold any number of scans: a few kilobytes naming a large image and thousands of
# scans would keep the decoder busy for minutes. A scan stops once it has used more made-up
# bytes than the bit buffer's lookahead can explain (its remaining blocks keep what they have).
# Each scan is charged its blocks times its coefficients (plus a fixed cost per block); the
# budget, 512 per block of the image, is about twice what the usual progressive scripts use
# (some 240 for a grey image), as a refinement scan over the whole spectrum costs 71.
kalvix_stb_check("   int            nomore;      // flag if we saw a marker so must stop\n"
  "   int            nomore;      // flag if we saw a marker so must stop\n   int            padding_bytes;\n   int            scan_count;\n   long long      work_left;\n")
kalvix_stb_check("unsigned int b = j->nomore ? 0 : stbi__get8(j->s);"
  "unsigned int b = j->nomore ? (++j->padding_bytes, 0u) : stbi__get8(j->s);")
kalvix_stb_check("   j->nomore = 0;\n" "   j->nomore = 0;\n   j->padding_bytes = 0;\n")
kalvix_stb_check("if (--z->todo <= 0) {" "if (z->padding_bytes > 8) return 1;\n if (--z->todo <= 0) {")
kalvix_stb_check("   return 1;\n}\n\n// use comparisons since in some cases"
  "   z->work_left = 0;\n   for (i=0; i < s->img_n; ++i)\n      z->work_left += (long long) (z->img_comp[i].w2 / 8) * (z->img_comp[i].h2 / 8) * 512;\n   return 1;\n}\n\n// use comparisons since in some cases")
kalvix_stb_check("   j->restart_interval = 0;\n" "   j->restart_interval = 0;\n   j->scan_count = 0;\n")
kalvix_stb_check("         if (!stbi__process_scan_header(j)) return 0;\n"
  "         if (!stbi__process_scan_header(j)) return 0;\n         ++j->scan_count;\n         for (int c=0; c < j->scan_n; ++c)\n            j->work_left -= (long long) (j->img_comp[j->order[c]].w2 / 8) * (j->img_comp[j->order[c]].h2 / 8) * (j->spec_end - j->spec_start + 9);\n         if (j->work_left < 0) return stbi__err(\"too many scans\",\"Corrupt JPEG\");\n")
# A frame without any scan has no pixels at all; without this the picture would be whatever
# the pixel buffers held before.
kalvix_stb_check("   if (j->progressive)\n      stbi__jpeg_finish(j);\n   return 1;\n"
  "   if (j->scan_count == 0) return stbi__err(\"no scans\",\"Corrupt JPEG\");\n   if (j->progressive)\n      stbi__jpeg_finish(j);\n   return 1;\n")
# Length codes 286 and 287 and distance codes 30 and 31 do not exist in DEFLATE; the tables map
# them to a distance of 0, which copies bytes of the output buffer that were never written.
kalvix_stb_check("         z -= 257;\n"
  "         if (z >= 286) return stbi__err(\"bad huffman code\",\"Corrupt PNG\");\n         z -= 257;\n")
kalvix_stb_check("         z = stbi__zhuffman_decode(a, &a->z_distance);\n         if (z < 0) return"
  "         z = stbi__zhuffman_decode(a, &a->z_distance);\n         if (z < 0 || z >= 30) return")

# An empty PNG data chunk before any other is read into the still missing data buffer: zero
# bytes copied to a null pointer, which memcpy does not allow.
kalvix_stb_check("   if (s->img_buffer+n <= s->img_buffer_end) {\n      memcpy(buffer, s->img_buffer, n);\n"
  "   if (s->img_buffer+n <= s->img_buffer_end) {\n      if (n > 0) memcpy(buffer, s->img_buffer, n);\n")

# A PNG pixel may name a palette entry past the end of PLTE; the palette lives on the stack and
# only its named entries are set. Unnamed entries are opaque black, as in the reference library.
kalvix_stb_check("   z->expanded = NULL;\n   z->idata = NULL;\n   z->out = NULL;\n\n   if (!stbi__check_png_header(s)) return 0;\n"
  "   z->expanded = NULL;\n   z->idata = NULL;\n   z->out = NULL;\n   for (i=0; i < 1024; ++i) palette[i] = (i & 3) == 3 ? 255 : 0;\n\n   if (!stbi__check_png_header(s)) return 0;\n")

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
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/image/image_decoder.cpp PROPERTIES COMPILE_OPTIONS
  "${KALVIX_STB_OPTIONS}")
