// The front end's choice of reader by the file's extension.
#include <gtest/gtest.h>

#include "load/load_model.hpp"

namespace kalvix {
namespace {

TEST(LoadModel, RefusesUnknownOrMissingExtensions) {
    for (const char* name : {"model.fbx", "model", "model.", ".glb", "dir.stl/model", "model.stl.txt"}) {
        auto result = load_model(name);
        ASSERT_FALSE(result) << name;
        EXPECT_EQ(result.error().message, "Choose a GLB, glTF, OBJ, or STL file.") << name;
    }
}

TEST(LoadModel, ExtensionCaseIsFolded) {
    // These take a format branch, so the error is about the missing file, not the extension.
    for (const char* name : {"/nonexistent/MODEL.STL", "/nonexistent/x.Stl"}) {
        auto result = load_model(name);
        ASSERT_FALSE(result);
        EXPECT_NE(result.error().message, "Choose a GLB, glTF, OBJ, or STL file.") << name;
    }
}

}  // namespace
}  // namespace kalvix
