// Drops files on an X11 window the way a file manager does, through the XDND protocol, for the
// end-to-end tests of programs that take dropped files (the Linux programs, and under Wine a
// window that accepts files, which gets them as WM_DROPFILES).
//   xdnd_drop WINDOW_ID [X Y] FILE...   (X and Y inside the window, else its middle; FILE absolute)
#include <X11/Xatom.h>
#include <poll.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <string>

#include "e2e/x11_client.hpp"

namespace {

using namespace kalvix::e2e;

// A file URI: everything but unreserved characters and slashes percent-encoded.
std::string file_uri(const std::string& path) {
    std::string uri = "file://";
    for (const unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            // Holds a percent sign, two hex digits and the terminator; because the byte is
            // unsigned, it never needs more than two digits.
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            uri += escaped;
        }
    }
    return uri;
}

bool is_number(const char* text) {
    // An empty argument is not a number, so it is taken as a file.
    if (!*text) return false;
    for (; *text; ++text) {
        if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Files are absolute, so a number after the window is a position.
    const bool at_position = argc >= 5 && is_number(argv[2]) && is_number(argv[3]);
    const int first_file = at_position ? 4 : 2;
    if (argc <= first_file) {
        std::fprintf(stderr, "usage: xdnd_drop WINDOW_ID [X Y] FILE...\n");
        return 2;
    }
    Display* display = open_display("xdnd_drop");
    if (!display) return 1;
    const Window target = window_id(argv[1]);
    std::string uris;
    // text/uri-list separates entries with CR LF; this buffer is exactly what the target receives
    // when it reads the selection.
    for (int i = first_file; i < argc; ++i) uris += file_uri(argv[i]) + "\r\n";

    const auto atom = [&](const char* name) { return XInternAtom(display, name, False); };
    const Atom selection = atom("XdndSelection");
    const Atom enter = atom("XdndEnter");
    const Atom position = atom("XdndPosition");
    const Atom status = atom("XdndStatus");
    const Atom drop = atom("XdndDrop");
    const Atom finished = atom("XdndFinished");
    const Atom leave = atom("XdndLeave");
    const Atom copy = atom("XdndActionCopy");
    const Atom uri_list = atom("text/uri-list");
    const Atom targets = atom("TARGETS");

    const Window root = DefaultRootWindow(display);
    const Window source = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    // Owning XdndSelection through the helper window makes the target's requests for the file list
    // arrive here as SelectionRequest events.
    XSetSelectionOwner(display, selection, source, CurrentTime);
    int window_x = 0;
    int window_y = 0;
    if (at_position) {
        window_x = std::atoi(argv[2]);
        window_y = std::atoi(argv[3]);
    } else {
        XWindowAttributes attributes;
        XGetWindowAttributes(display, target, &attributes);
        // Without a position, the drop goes to the window's middle: a 640 by 480 window gives 320,
        // 240.
        window_x = attributes.width / 2;
        window_y = attributes.height / 2;
    }
    int x = 0;
    int y = 0;
    Window child = 0;
    // XdndPosition carries root coordinates, so the point inside the target is translated first.
    XTranslateCoordinates(display, target, root, window_x, window_y, &x, &y, &child);

    const long source_id = static_cast<long>(source);
    // The high byte of the second word is protocol version 5. Its low bit is clear, so the offered
    // types are only those in the last three words, which here is text/uri-list alone.
    send_client_message(display, target, enter, {source_id, 5L << 24, static_cast<long>(uri_list), 0, 0});
    send_client_message(display, target, position,
                        {source_id, 0, (static_cast<long>(x) << 16) | y, CurrentTime, static_cast<long>(copy)});

    bool dropped = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        // With nothing queued, waits up to 100 ms for the connection to become readable instead of
        // blocking in XNextEvent, so the deadline is still checked.
        if (!XPending(display)) {
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            poll(&fd, 1, 100);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == SelectionRequest) {
            // The target reads the file list (or asks which forms there are).
            const XSelectionRequestEvent& request = event.xselectionrequest;
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = request.requestor;
            reply.xselection.selection = request.selection;
            reply.xselection.target = request.target;
            reply.xselection.time = request.time;
            // A request with no property names the target as the property, the older convention
            // for such requestors.
            reply.xselection.property = request.property ? request.property : request.target;
            if (request.target == uri_list) {
                XChangeProperty(display, request.requestor, reply.xselection.property, uri_list, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(uris.data()), static_cast<int>(uris.size()));
            } else if (request.target == targets) {
                const Atom forms[] = {targets, uri_list};
                XChangeProperty(display, request.requestor, reply.xselection.property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(forms), 2);
            } else {
                // Any other form is refused by replying with no property.
                reply.xselection.property = None;
            }
            XSendEvent(display, request.requestor, False, NoEventMask, &reply);
            XFlush(display);
        } else if (event.type == ClientMessage && event.xclient.message_type == status && !dropped) {
            // Bit 0 of the second word tells whether the target accepts the drop; a refusal ends
            // with XdndLeave and exit code 1.
            if (!(event.xclient.data.l[1] & 1)) {
                send_client_message(display, target, leave, {source_id, 0, 0, 0, 0});
                std::fprintf(stderr, "xdnd_drop: the window does not accept the files\n");
                return 1;
            }
            send_client_message(display, target, drop, {source_id, 0, CurrentTime, 0, 0});
            dropped = true;
        } else if (event.type == ClientMessage && event.xclient.message_type == finished) {
            XCloseDisplay(display);
            return 0;
        }
    }
    // Reached when no XdndFinished arrives within 20 s, including when the target never answers
    // XdndPosition at all.
    std::fprintf(stderr, "xdnd_drop: no answer from the window\n");
    return 1;
}
