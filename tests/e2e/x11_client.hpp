#pragma once
// What the X11 helpers of the end-to-end tests share: they act on a window as a window manager
// or a file manager would, by client messages, since the tests run without either.
#include <X11/Xlib.h>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace kalvix::e2e {

// The display of $DISPLAY; nullptr after saying why on standard error.
inline Display* open_display(const char* helper) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) std::fprintf(stderr, "%s: cannot open the display\n", helper);
    return display;
}

// A window id as xwininfo and xdotool print it (decimal or 0x hex).
inline Window window_id(const char* text) { return std::strtoul(text, nullptr, 0); }

inline void send_client_message(Display* display, Window target, Atom type, const std::array<long, 5>& data) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = target;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    for (std::size_t i = 0; i < data.size(); ++i) event.xclient.data.l[i] = data[i];
    XSendEvent(display, target, False, NoEventMask, &event);
    XFlush(display);
}

}  // namespace kalvix::e2e
