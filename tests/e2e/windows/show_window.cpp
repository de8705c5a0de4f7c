// Minimises or restores the first top-level window of the given class, as the taskbar would, and
// prints how many milliseconds the window took to answer; or, with "shown", exits with 0 when a
// top-level window of the class is visible and not minimised. For the end-to-end tests (a window
// whose frame Wine draws has no window manager to ask).
//   show_window WINDOW_CLASS minimize|restore|shown
// A class may be an atom, as "#32768" for the menus.
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    if (argc < 3 || (std::wcscmp(argv[2], L"minimize") != 0 && std::wcscmp(argv[2], L"restore") != 0 &&
                     std::wcscmp(argv[2], L"shown") != 0)) {
        std::fputs("usage: show_window WINDOW_CLASS minimize|restore|shown\n", stderr);
        return 2;
    }
    if (std::wcscmp(argv[2], L"shown") == 0) {
        for (HWND window = nullptr; (window = FindWindowExW(nullptr, window, argv[1], nullptr));) {
            if (IsWindowVisible(window) && !IsIconic(window)) return 0;
        }
        return 1;
    }
    const HWND window = FindWindowW(argv[1], nullptr);
    if (!window) {
        std::fputs("show_window: no such window\n", stderr);
        return 1;
    }
    const WPARAM command = std::wcscmp(argv[2], L"minimize") == 0 ? SC_MINIMIZE : SC_RESTORE;
    // The taskbar's way: the window's own system command, answered on its thread; a window that
    // does not answer within 5 s counts as hung.
    DWORD_PTR result = 0;
    const ULONGLONG sent = GetTickCount64();
    if (!SendMessageTimeoutW(window, WM_SYSCOMMAND, command, 0, SMTO_NORMAL, 5000, &result)) {
        std::fprintf(stderr, "show_window: the window did not take the command (error %lu)\n", GetLastError());
        return 1;
    }
    std::printf("%llu\n", GetTickCount64() - sent);
    return 0;
}
