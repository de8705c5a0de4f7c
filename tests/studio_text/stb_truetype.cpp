// The rasteriser from Debian's stb_truetype header, compiled into the sanitised tests in place of
// the system's libstb, so that AddressSanitizer sees what it reads of a face.
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>
