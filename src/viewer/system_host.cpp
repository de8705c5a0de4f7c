/*
 * Serves the viewer's host requests by forwarding each one unchanged to the model loader, the
 * studio launcher or the platform's console and error box.
 */
#include "viewer/system_host.hpp"
#include "load/load_model.hpp"

#include "platform/console.hpp"
#include "viewer/studio_launch.hpp"

namespace kalvix::viewer {

// Spelled in full, as in launch_studio below, because the plain name would resolve to this member
// itself.
Result<Model> SystemHost::load_model(const std::filesystem::path& path) { return kalvix::load_model(path); }

Result<void> SystemHost::launch_studio(const std::filesystem::path& model_path) {
    return viewer::launch_studio(model_path);
}

void SystemHost::write_stdout(std::string_view text) { platform::write_stdout(text); }
void SystemHost::write_stderr(std::string_view text) { platform::write_stderr(text); }

void SystemHost::show_error_box(std::string_view caption, std::string_view text) {
    platform::show_error_box(caption, text);
}

}  // namespace kalvix::viewer
