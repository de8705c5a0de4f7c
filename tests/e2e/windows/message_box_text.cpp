// Prints the text of the message box with the given caption once it appears (up to SECONDS),
// for the end-to-end tests: the box is read here and dismissed from outside, like a user would.
// The text is printed as it is, line feeds unchanged, followed by one line feed.
//   message_box_text CAPTION [SECONDS]
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fputs("usage: message_box_text CAPTION [SECONDS]\n", stderr);
        return 2;
    }
    const int seconds = argc > 2 ? _wtoi(argv[2]) : 30;
    // Text mode would turn each line feed of the box into a carriage return and a line feed.
    _setmode(_fileno(stdout), _O_BINARY);
    // A message box is a dialog of the system's class; its text is the static control 0xFFFF,
    // which is there, still empty, before the box has set its text: an empty text is waited on
    // too, and printed only when the time is up.
    bool found = false;
    wchar_t buffer[4096] = {};
    for (int waited = 0; waited <= seconds * 50; ++waited) {
        const HWND box = FindWindowW(L"#32770", argv[1]);
        if (const HWND text = box ? GetDlgItem(box, 0xFFFF) : nullptr) {
            found = true;
            if (GetWindowTextW(text, buffer, 4096) > 0) break;
        }
        Sleep(20);
    }
    if (!found) {
        std::fputs("message_box_text: no such box\n", stderr);
        return 1;
    }
    char utf8[16384] = {};
    WideCharToMultiByte(CP_UTF8, 0, buffer, -1, utf8, sizeof utf8, nullptr, nullptr);
    std::printf("%s\n", utf8);
    return 0;
}
