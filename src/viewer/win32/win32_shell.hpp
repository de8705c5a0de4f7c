#pragma once
// The Windows window shell and framebuffer presenter, on plain Win32: one window class, a
// GetMessageW loop, GDI presenting.
#include <memory>
#include <string_view>

#include "viewer/presenter.hpp"
#include "viewer/shell.hpp"

namespace kalvix::viewer::win32 {

// Registers the viewer's window class; fails with the system's message.
Result<std::unique_ptr<Shell>> create_shell();

// Presents with SetDIBitsToDevice into the window's inner area.
class Win32Presenter final : public Presenter {
public:
    Result<std::unique_ptr<Surface>> create_surface(std::shared_ptr<Window> window) override;
};

// The logical key of a key press: Enter and Escape by their virtual key, any other key by the
// text that the active layout gives it without Ctrl (so Ctrl+R is still R), or Other when it
// gives no printable text.
LogicalKey logical_key(unsigned virtual_key, std::wstring_view layout_text);

}  // namespace kalvix::viewer::win32
