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

LRESULT CALLBACK preview_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// The library's own module, under which the window class is registered and unregistered.
HINSTANCE preview_module();

}  // namespace kalvix
