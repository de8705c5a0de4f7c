/*
 * Holds is_relative_local_path to two lists of names: those that stay inside the folder, odd
 * spellings included, and those that can leave it.
 */
#include <gtest/gtest.h>

#include "base/local_path.hpp"

namespace kalvix {
namespace {

TEST(IsRelativeLocalPath, AcceptsNamesInsideTheFolder) {
    for (const char* text : {"mesh.bin", "mesh data.bin", "sub/mesh.bin", "./mesh.bin", "sub\\mesh.bin", "a/./b",
                             "a..b", "..a", "sub//x"}) {
        EXPECT_TRUE(is_relative_local_path(text)) << text;
    }
}

TEST(IsRelativeLocalPath, RefusesEverythingThatCanLeaveIt) {
    // Both separators count, and a colon after a drive letter or a file name refuses the name, as
    // does a trailing "..".
    for (const char* text : {"", "../mesh.bin", "sub/../../mesh.bin", "..", "a\\..\\b", "/mesh.bin", "\\mesh.bin",
                             "\\\\server\\share\\mesh.bin", "//server/share/x", "C:mesh.bin", "C:\\dir\\mesh.bin",
                             "\\\\?\\C:\\x", "mesh.bin:stream", "sub/.."}) {
        EXPECT_FALSE(is_relative_local_path(text)) << text;
    }
}

}  // namespace
}  // namespace kalvix
