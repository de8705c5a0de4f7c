// Asks an X11 window to close the way a window manager does (WM_DELETE_WINDOW), for the
// end-to-end tests, which run without one.
//   close_window WINDOW_ID
#include <cstdio>

#include "e2e/x11_client.hpp"

int main(int argc, char** argv) {
    using namespace kalvix::e2e;
    if (argc != 2) {
        std::fprintf(stderr, "usage: close_window WINDOW_ID\n");
        return 2;
    }
    Display* display = open_display("close_window");
    if (!display) return 1;
    const Window window = window_id(argv[1]);
    send_client_message(display, window, XInternAtom(display, "WM_PROTOCOLS", False),
                        {static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False)), CurrentTime, 0, 0, 0});
    XCloseDisplay(display);
    return 0;
}
