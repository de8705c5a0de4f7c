#pragma once
// Starting the studio program from the viewer's own folder with the open model.
#include <filesystem>
#include <string_view>

#include "base/error.hpp"

namespace kalvix::viewer {

#ifdef _WIN32
inline constexpr std::string_view STUDIO_PROGRAM_NAME = "kalvix-studio.exe";
#else
inline constexpr std::string_view STUDIO_PROGRAM_NAME = "kalvix-studio";
#endif

// Starts the studio beside the running viewer with model_path as its only argument, not waited
// for.
Result<void> launch_studio(const std::filesystem::path& model_path);

// The same, beside the given executable path (or its error).
Result<void> launch_studio_beside(const Result<std::filesystem::path>& executable,
                                  const std::filesystem::path& model_path);

}  // namespace kalvix::viewer
