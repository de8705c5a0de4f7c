/*
 * Window procedure of the preview child window, and the lookup of the library's own module.
 * WM_NCCREATE attaches the PreviewWindowState passed as the creation parameter, and WM_NCDESTROY
 * detaches and deletes it. Between those two messages, a timer polls the result, and each paint
 * shows either the text or the scaled picture. An exception from any message handler is caught and
 * turns the window into its failure state.
 */
#include "preview/win32/preview_window.hpp"

#include <cwchar>

#include "preview/preview_layout.hpp"
#include "preview/preview_shared.hpp"

namespace kalvix {
namespace {

PreviewWindowState* state_of(HWND hwnd) {
    return reinterpret_cast<PreviewWindowState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

// The timer is killed once poll_result returns true, so polling stops and one full repaint shows
// the image or the failure text.
void poll(HWND hwnd, PreviewWindowState& state) {
    if (!poll_result(state)) return;
    KillTimer(hwnd, POLL_TIMER_ID);
    InvalidateRect(hwnd, nullptr, FALSE);
}

void paint(HWND hwnd, const PreviewWindowState& state) {
    PAINTSTRUCT ps;
    const HDC hdc = BeginPaint(hwnd, &ps);
    RECT rc{};
    GetClientRect(hwnd, &rc);
    if (const HBRUSH brush = CreateSolidBrush(BACKGROUND_COLOR)) {
        FillRect(hdc, &rc, brush);
        DeleteObject(brush);
    }
    // Without an image, the failed flag chooses between the failure and loading texts.
    if (!state.image) {
        SetBkMode(hdc, TRANSPARENT);
        SetTextColor(hdc, TEXT_COLOR);
        const wchar_t* text = state.failed ? FAILURE_TEXT : LOADING_TEXT;
        DrawTextW(hdc, text, static_cast<int>(std::wcslen(text)), &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    } else {
        const PreviewImage& image = *state.image;
        // Placement comes from the current client size, which is why WM_SIZE invalidates the whole
        // window.
        const Placement at = fit_image(rc.right, rc.bottom, image.width, image.height);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = static_cast<LONG>(image.width);
        info.bmiHeader.biHeight = -static_cast<LONG>(image.height);  // rows from the top
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        // 0x00RRGGBB stored little-endian is the blue, green, red, unused order of the bitmap.
        StretchDIBits(hdc, at.x, at.y, at.width, at.height, 0, 0, static_cast<int>(image.width),
                      static_cast<int>(image.height), image.pixels.data(), &info, DIB_RGB_COLORS, SRCCOPY);
    }
    EndPaint(hwnd, &ps);
}

LRESULT handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_NCCREATE:
            SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams));
            return TRUE;
        case DESTROY_PREVIEW_MESSAGE: DestroyWindow(hwnd); return 0;
        case WM_NCDESTROY: {
            PreviewWindowState* state = state_of(hwnd);
            // Clearing the user data before the delete makes any later message find no state and
            // fall through to DefWindowProcW.
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            delete state;
            return DefWindowProcW(hwnd, message, wparam, lparam);
        }
        default: break;
    }
    PreviewWindowState* state = state_of(hwnd);
    if (state == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
    switch (message) {
        case WM_SIZE: InvalidateRect(hwnd, nullptr, FALSE); return 0;
        // Reporting the background as erased is enough because paint fills the whole client
        // rectangle itself.
        case WM_ERASEBKGND: return 1;
        case WM_TIMER: poll(hwnd, *state); return 0;
        case WM_PAINT: paint(hwnd, *state); return 0;
        default: return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

}  // namespace

LRESULT CALLBACK preview_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    try {
        return handle(hwnd, message, wparam, lparam);
    } catch (...) {
        // Nothing may leave a window procedure: the pane then says that there is no preview.
        if (PreviewWindowState* state = state_of(hwnd)) {
            // Dropping the image makes the next paint take the text branch, and with failed set
            // that text is FAILURE_TEXT.
            state->image.reset();
            state->failed = true;
            KillTimer(hwnd, POLL_TIMER_ID);
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    }
}

HINSTANCE preview_module(DWORD flags) {
    HMODULE module = nullptr;
    // The procedure's address lies inside this library, so FROM_ADDRESS finds this module rather
    // than the host executable.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | flags,
                            reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(&preview_window_proc)), &module)) {
        return nullptr;
    }
    return module;
}

}  // namespace kalvix
