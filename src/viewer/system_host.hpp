#pragma once
// The viewer's host on a real system: the model loader, the studio launch, the standard streams
// and the platform's error box.
#include "viewer/viewer_app.hpp"

namespace kalvix::viewer {

class SystemHost final : public ViewerHost {
public:
    Result<Model> load_model(const std::filesystem::path& path) override;
    Result<void> launch_studio(const std::filesystem::path& model_path) override;
    void write_stdout(std::string_view text) override;
    void write_stderr(std::string_view text) override;
    void show_error_box(std::string_view caption, std::string_view text) override;
};

}  // namespace kalvix::viewer
