// Minimises, restores, hides or shows the first top-level window of the given class, as the taskbar
// or another program would, and prints how many milliseconds the window took to answer; or, with
// "shown", exits with 0 when a top-level window of the class is visible and not minimised. For the
// end-to-end tests (a window whose frame Wine draws has no window manager to ask).
//   show_window WINDOW_CLASS minimize|restore|hide|show|shown
// A class may be an atom, as "#32768" for the menus.
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    const auto is = [&](const wchar_t* command) { return std::wcscmp(argv[2], command) == 0; };
    if (argc < 3 || !(is(L"minimize") || is(L"restore") || is(L"hide") || is(L"show") || is(L"shown"))) {
        std::fputs("usage: show_window WINDOW_CLASS minimize|restore|hide|show|shown\n", stderr);
        return 2;
    }
    if (is(L"shown")) {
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
    // Minimise and restore the taskbar's way: the window's own system command. Hide and show as
    // another program does, by ShowWindowAsync, which the window's thread carries out; a message
    // sent after it is answered once that is done. Answered on the window's thread either way; a
    // window that does not answer within 5 s counts as hung.
    UINT message = WM_SYSCOMMAND;
    WPARAM command = is(L"minimize") ? SC_MINIMIZE : SC_RESTORE;
    const ULONGLONG sent = GetTickCount64();
    if (is(L"hide") || is(L"show")) {
        if (!ShowWindowAsync(window, is(L"hide") ? SW_HIDE : SW_SHOW)) {
            std::fprintf(stderr, "show_window: cannot ask the window to show or hide (error %lu)\n", GetLastError());
            return 1;
        }
        message = WM_NULL;
        command = 0;
    }
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(window, message, command, 0, SMTO_NORMAL, 5000, &result)) {
        std::fprintf(stderr, "show_window: the window did not take the command (error %lu)\n", GetLastError());
        return 1;
    }
    std::printf("%llu\n", GetTickCount64() - sent);
    return 0;
}
