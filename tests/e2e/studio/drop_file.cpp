// Drops one file onto an X11 window the way a file manager does (the XDND protocol, as the drag
// source), for the end-to-end tests, which have no file manager.
//   drop_file WINDOW_ID PATH
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string file_uri(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const unsigned char c : path) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
            c == '_' || c == '.' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            // The high nibble comes first, so byte 0xC3 gives "%C3".
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    // Lines of a text/uri-list end with CRLF.
    return uri + "\r\n";
}

// Each message is five longs in format 32, flushed at once so it leaves before the program waits
// for an answer.
void send(Display* display, Window target, Atom type, long l0, long l1, long l2, long l3, long l4) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = target;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = l0;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent(display, target, False, NoEventMask, &event);
    XFlush(display);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: drop_file WINDOW_ID PATH\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "drop_file: cannot open the display\n");
        return 1;
    }
    // Base 0 accepts both decimal and 0x-prefixed hexadecimal window ids.
    const Window target = std::strtoul(argv[1], nullptr, 0);
    const std::string data = file_uri(argv[2]);
    // An unmapped 1x1 window that owns the selection and names the source in every XDND message.
    const Window source = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom selection = XInternAtom(display, "XdndSelection", False);
    const Atom uri_list = XInternAtom(display, "text/uri-list", False);
    const Atom enter = XInternAtom(display, "XdndEnter", False);
    const Atom position = XInternAtom(display, "XdndPosition", False);
    const Atom status = XInternAtom(display, "XdndStatus", False);
    const Atom drop = XInternAtom(display, "XdndDrop", False);
    const Atom finished = XInternAtom(display, "XdndFinished", False);
    const Atom copy = XInternAtom(display, "XdndActionCopy", False);
    // The target fetches the data by converting XdndSelection, so the source must own it before
    // XdndEnter.
    XSetSelectionOwner(display, selection, source, CurrentTime);

    // The middle of the target window, in root coordinates.
    XWindowAttributes attributes;
    XGetWindowAttributes(display, target, &attributes);
    int x = 0, y = 0;
    Window child;
    // XdndPosition takes root coordinates: an 800x600 window at root (100,50) gives (500,350).
    XTranslateCoordinates(display, target, DefaultRootWindow(display), attributes.width / 2, attributes.height / 2, &x,
                          &y, &child);

    const long version = 5;
    // The high byte of l1 carries protocol version 5. Bit 0 is left clear, so the offered types
    // are the ones in l2 to l4, here only text/uri-list.
    send(display, target, enter, static_cast<long>(source), version << 24, static_cast<long>(uri_list), 0, 0);
    // x goes in the high 16 bits and y in the low 16, so (500,350) packs as 500<<16|350; the
    // requested action is copy.
    send(display, target, position, static_cast<long>(source), 0, (static_cast<long>(x) << 16) | y, CurrentTime,
         static_cast<long>(copy));

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool dropped = false;
    // Polls XPending with 5 ms sleeps instead of blocking in XNextEvent, so the 10-second deadline
    // holds.
    while (std::chrono::steady_clock::now() < deadline) {
        if (!XPending(display)) {
            struct timespec pause{0, 5'000'000};
            nanosleep(&pause, nullptr);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        // Only the first XdndStatus counts; any later ones arrive after the drop has been sent.
        if (event.type == ClientMessage && event.xclient.message_type == status && !dropped) {
            // Bit 0 of l1 is the target's accept flag.
            if (!(event.xclient.data.l[1] & 1)) {
                std::fprintf(stderr, "drop_file: the window refuses the drop\n");
                return 1;
            }
            send(display, target, drop, static_cast<long>(source), 0, CurrentTime, 0, 0);
            dropped = true;
        } else if (event.type == SelectionRequest) {
            const XSelectionRequestEvent& request = event.xselectionrequest;
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = request.requestor;
            reply.xselection.selection = request.selection;
            reply.xselection.target = request.target;
            reply.xselection.time = request.time;
            reply.xselection.property = None;
            // Only text/uri-list is served; any other target is answered with property None, which
            // the requestor takes as a refusal.
            if (request.target == uri_list) {
                XChangeProperty(display, request.requestor, request.property, uri_list, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
                reply.xselection.property = request.property;
            }
            XSendEvent(display, request.requestor, False, NoEventMask, &reply);
            XFlush(display);
        } else if (event.type == ClientMessage && event.xclient.message_type == finished) {
            XCloseDisplay(display);
            return 0;
        }
    }
    // The deadline passed without XdndFinished.
    std::fprintf(stderr, "drop_file: no answer from the window\n");
    return 1;
}
