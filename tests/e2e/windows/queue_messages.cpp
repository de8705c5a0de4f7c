// Posts messages to the first top-level window of the given class while the window's thread is
// suspended, so that they wait in its queue together, in this order, as input does that comes
// while a program is busy; for the end-to-end tests.
//   queue_messages WINDOW_CLASS X Y MESSAGE...
// MESSAGE is press or release (the left button at X, Y of the inner area), minimize or hide. A
// hide is ShowWindowAsync, as another program hides a window: it reaches the thread as a sent
// message, which the thread takes before every posted one.
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    if (argc < 5) {
        std::fputs("usage: queue_messages WINDOW_CLASS X Y press|release|minimize|hide...\n", stderr);
        return 2;
    }
    const HWND window = FindWindowW(argv[1], nullptr);
    if (!window) {
        std::fputs("queue_messages: no such window\n", stderr);
        return 1;
    }
    const LPARAM point = MAKELPARAM(_wtoi(argv[2]), _wtoi(argv[3]));
    const HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, GetWindowThreadProcessId(window, nullptr));
    if (!thread || SuspendThread(thread) == static_cast<DWORD>(-1)) {
        std::fprintf(stderr, "queue_messages: cannot suspend the window's thread (error %lu)\n", GetLastError());
        return 1;
    }
    int code = 0;
    for (int i = 4; i < argc && code == 0; ++i) {
        BOOL posted = FALSE;
        if (std::wcscmp(argv[i], L"press") == 0) {
            posted = PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, point);
        } else if (std::wcscmp(argv[i], L"release") == 0) {
            posted = PostMessageW(window, WM_LBUTTONUP, 0, point);
        } else if (std::wcscmp(argv[i], L"minimize") == 0) {
            posted = PostMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        } else if (std::wcscmp(argv[i], L"hide") == 0) {
            posted = ShowWindowAsync(window, SW_HIDE);
        } else {
            std::fprintf(stderr, "queue_messages: unknown message %ls\n", argv[i]);
            code = 2;
            break;
        }
        if (!posted) {
            std::fprintf(stderr, "queue_messages: cannot post %ls (error %lu)\n", argv[i], GetLastError());
            code = 1;
        }
    }
    ResumeThread(thread);
    CloseHandle(thread);
    return code;
}
