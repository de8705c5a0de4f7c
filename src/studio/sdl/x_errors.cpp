/*
 * Replaces Xlib's process-ending error handler, for as long as an XErrorGuard lives, with one that
 * records the first protocol error's text in a single static slot. The constructor clears the slot
 * and installs the handler, error() flushes the window's X connection before reading the slot, and
 * the destructor puts back whichever handler was installed before.
 */
#include "studio/sdl/x_errors.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <array>

namespace kalvix::studio::sdl {

namespace {

// Xlib hands a handler no state of its own, hence the one slot; only the UI thread makes the
// context.
struct Slot {
    std::string text;
    XErrorHandler previous = nullptr;
};

Slot& slot() {
    static Slot kept;
    return kept;
}

int keep_error(Display* display, XErrorEvent* event) {
    // Only the first error after the guard was made is kept; later ones leave its text unchanged.
    if (slot().text.empty()) {
        std::array<char, 256> text{};
        XGetErrorText(display, event->error_code, text.data(), static_cast<int>(text.size()));
        slot().text = "The graphics driver failed: " + std::string(text.data()) + " (X request " +
                      std::to_string(event->request_code) + "." + std::to_string(event->minor_code) + ").";
    }
    return 0;
}

Display* display_of(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    return info.info.x11.display;
}

}  // namespace

XErrorGuard::XErrorGuard() {
    slot().text.clear();
    slot().previous = XSetErrorHandler(keep_error);
}

XErrorGuard::~XErrorGuard() { XSetErrorHandler(slot().previous); }

std::optional<std::string> XErrorGuard::error(SDL_Window* window) const {
    // XSync waits until the server has answered every queued request, so their errors reach
    // keep_error before the slot is read.
    if (Display* display = display_of(window)) XSync(display, False);
    if (slot().text.empty()) return std::nullopt;
    return slot().text;
}

}  // namespace kalvix::studio::sdl
