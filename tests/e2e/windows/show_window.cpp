// Minimises or restores the first top-level window of the given class, as the taskbar would; for
// the end-to-end tests (a window whose frame Wine draws has no window manager to ask).
//   show_window WINDOW_CLASS minimize|restore
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    if (argc < 3 || (std::wcscmp(argv[2], L"minimize") != 0 && std::wcscmp(argv[2], L"restore") != 0)) {
        std::fputs("usage: show_window WINDOW_CLASS minimize|restore\n", stderr);
        return 2;
    }
    const HWND window = FindWindowW(argv[1], nullptr);
    if (!window) {
        std::fputs("show_window: no such window\n", stderr);
        return 1;
    }
    const WPARAM command = std::wcscmp(argv[2], L"minimize") == 0 ? SC_MINIMIZE : SC_RESTORE;
    // The taskbar's way: the window's own system command, answered on its thread.
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(window, WM_SYSCOMMAND, command, 0, SMTO_NORMAL, 10000, &result)) {
        std::fprintf(stderr, "show_window: the window did not take the command (error %lu)\n", GetLastError());
        return 1;
    }
    return 0;
}
