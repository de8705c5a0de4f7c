#pragma once
// The preview child window: shows the loading text, then the finished picture scaled to fit or
// the failure text. Its state (a PreviewWindowState) is attached as GWLP_USERDATA and owned by it.
#include <windows.h>

namespace kalvix {

inline constexpr const wchar_t* PREVIEW_WINDOW_CLASS = L"KalvixPreviewWindow";
inline constexpr UINT_PTR POLL_TIMER_ID = 1;
inline constexpr UINT POLL_INTERVAL_MS = 100;
inline constexpr COLORREF BACKGROUND_COLOR = 0x00221B17;
inline constexpr COLORREF TEXT_COLOR = 0x00EEEEEE;
inline constexpr const wchar_t* LOADING_TEXT = L"Loading 3D preview\u2026";
inline constexpr const wchar_t* FAILURE_TEXT = L"Preview unavailable";
// Asks the window to destroy itself: a handler let go on another thread cannot destroy it.
inline constexpr UINT DESTROY_PREVIEW_MESSAGE = WM_USER + 1;

LRESULT CALLBACK preview_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// The library's own module, under which the window class is registered and unregistered. flags
// go to GetModuleHandleExW beside FROM_ADDRESS: UNCHANGED_REFCOUNT only finds it, 0 takes a
// reference that FreeLibrary gives back, PIN keeps the library loaded for good.
HINSTANCE preview_module(DWORD flags = GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT);

}  // namespace kalvix
