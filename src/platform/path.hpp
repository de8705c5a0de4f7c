#pragma once
// Absolute paths the way the system's full-path routine makes them: lexically, against the
// current directory, touching no file.
#include <filesystem>

#include "base/error.hpp"

namespace kalvix::platform {

// Joins a relative path to the current directory and folds "." and ".." components. No file is
// opened and no link is resolved. An empty path fails with "cannot make an empty path absolute".
Result<std::filesystem::path> make_absolute(const std::filesystem::path& path);

}  // namespace kalvix::platform
