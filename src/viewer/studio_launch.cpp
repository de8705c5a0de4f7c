/*
 * Finds the studio program in the same folder as the viewer's executable and starts it detached
 * with the model path. Each failure becomes an error the caller can show.
 */
#include "viewer/studio_launch.hpp"


#include "platform/process.hpp"
#include "base/text.hpp"

namespace kalvix::viewer {

Result<void> launch_studio(const std::filesystem::path& model_path) {
    return launch_studio_beside(platform::current_executable_path(), model_path);
}

Result<void> launch_studio_beside(const Result<std::filesystem::path>& executable,
                                  const std::filesystem::path& model_path) {
    // The executable lookup's own error passes through unchanged.
    if (!executable) return std::unexpected(executable.error());
    const std::filesystem::path folder = executable->parent_path();
    // A bare file name has an empty parent, so there is no folder to look in.
    if (folder.empty()) return fail("Cannot locate kalvix folder");
    const std::filesystem::path program = folder / std::filesystem::path(STUDIO_PROGRAM_NAME);
    auto started = platform::start_detached(program, model_path);
    if (!started) {
        return fail("Cannot open " + path_to_display(program) + ": " + started.error().message);
    }
    return {};
}

}  // namespace kalvix::viewer
