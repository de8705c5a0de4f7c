#pragma once
// What the viewer needs of a software framebuffer presenter.
#include <cstdint>
#include <memory>
#include <span>

#include "base/error.hpp"
#include "viewer/shell.hpp"

namespace kalvix::viewer {

// Pixels shown in one window's inner area.
class Surface {
public:
    virtual ~Surface() = default;
    // Both at least 1, physical pixels.
    virtual Result<void> resize(std::uint32_t width, std::uint32_t height) = 0;
    // Exactly width x height pixels 0x00RRGGBB, rows from the top, stride = width. The previous
    // contents are not kept.
    virtual Result<std::span<std::uint32_t>> buffer() = 0;
    virtual Result<void> present() = 0;
};

class Presenter {
public:
    virtual ~Presenter() = default;
    // The surface keeps its own reference to the window.
    virtual Result<std::unique_ptr<Surface>> create_surface(std::shared_ptr<Window> window) = 0;
};

}  // namespace kalvix::viewer
