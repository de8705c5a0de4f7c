// Sends WM_CLOSE (SendMessage, not PostMessage) to the first top-level window of the given class
// once it exists (up to SECONDS), as another program asking a window to close would; for the
// end-to-end tests. Exits with 0 once the window's handler has returned.
//   send_close WINDOW_CLASS [SECONDS]
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fputs("usage: send_close WINDOW_CLASS [SECONDS]\n", stderr);
        return 2;
    }
    const int seconds = argc > 2 ? _wtoi(argv[2]) : 30;
    for (int waited = 0; waited <= seconds * 50; ++waited) {
        if (const HWND window = FindWindowW(argv[1], nullptr)) {
            DWORD_PTR result = 0;
            if (SendMessageTimeoutW(window, WM_CLOSE, 0, 0, SMTO_NORMAL, static_cast<UINT>(seconds) * 1000, &result)) {
                return 0;
            }
            std::fprintf(stderr, "send_close: the window did not take the message (error %lu)\n", GetLastError());
            return 1;
        }
        Sleep(20);
    }
    std::fputs("send_close: no such window\n", stderr);
    return 1;
}
