#pragma once
// Xlib's own handler of a protocol error ends the process with its report. While the GL context
// is made, a driver short of memory can cause one (BadValue for X_GLXCreateContext, say): the
// guard keeps the first error's text for the runner's failure instead. Kept apart from the
// runner, whose names Xlib's macros would clash with.
#include <optional>
#include <string>

struct SDL_Window;

namespace kalvix::studio::sdl {

class XErrorGuard {
public:
    // From before the window is made: SDL tries a first context as it loads the GL library.
    XErrorGuard();
    XErrorGuard(const XErrorGuard&) = delete;
    XErrorGuard& operator=(const XErrorGuard&) = delete;
    ~XErrorGuard();

    // The first error so far, after a round trip to the window's X server (when it has a window
    // on X11).
    std::optional<std::string> error(SDL_Window* window) const;
};

}  // namespace kalvix::studio::sdl
