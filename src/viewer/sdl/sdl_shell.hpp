#pragma once
// The Linux window shell and framebuffer presenter, on SDL2.
#include <memory>

#include "viewer/presenter.hpp"
#include "viewer/shell.hpp"

namespace kalvix::viewer::sdl {

// Starts SDL's video subsystem; fails with SDL's error text (for example without a display).
Result<std::unique_ptr<Shell>> create_shell();

// Presents through the window's own software framebuffer.
class SdlPresenter final : public Presenter {
public:
    Result<std::unique_ptr<Surface>> create_surface(std::shared_ptr<Window> window) override;
};

}  // namespace kalvix::viewer::sdl
