// A stand-in for the shell's preview host: creates the preview handler by its class identifier
// through COM (so through the registration the installer wrote), hands it a GLB file as a stream,
// previews it in a window and reports how many distinct colours the handler's child window shows.
// Usage: kalvix_e2e_preview_host FILE [OUT.ppm]. Exit code 0 when the preview ran, 1 otherwise.
#include <windows.h>
#include <objbase.h>
#include <propsys.h>
#include <shlwapi.h>
#include <shobjidl.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include "preview/preview_clsid.hpp"

namespace {

// Requested client size; the handler is given the frame's real client rectangle, so these values
// only set the window's outer size.
constexpr int WIDTH = 400;
constexpr int HEIGHT = 300;

// Prints the failed step with its HRESULT in hex and yields exit code 1, so each caller can return
// its result directly.
int fail(const char* what, HRESULT result) {
    std::fprintf(stderr, "preview host: %s failed (0x%08lx)\n", what, static_cast<unsigned long>(result));
    return 1;
}

// Dispatches this thread's messages for the given time, so the frame, the handler's child and any
// work queued to this apartment can run. The signed difference keeps the test right across the
// tick counter's wrap: an end of 100 just after a wrap, with now at 0xFFFFFFF0, gives 116, still
// positive.
void pump_for(DWORD milliseconds) {
    const DWORD end = GetTickCount() + milliseconds;
    while (static_cast<LONG>(end - GetTickCount()) > 0) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(10);
    }
}

// The child's pixels, read from its own device context.
std::vector<DWORD> capture(HWND window, int& width, int& height) {
    RECT client{};
    GetClientRect(window, &client);
    width = client.right;
    height = client.bottom;
    std::vector<DWORD> pixels(static_cast<size_t>(width) * height);
    // An empty client area, such as 0 by 300, gives no pixels and skips all GDI work; the caller
    // then reports failure.
    if (pixels.empty()) return pixels;
    HDC source = GetDC(window);
    HDC memory = CreateCompatibleDC(source);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height makes the DIB top-down, so row 0 is the top row, which is the order the
    // PPM writer needs.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    // 32 bits per pixel makes each pixel one DWORD laid out as 0x00RRGGBB, which both the colour
    // set and the PPM writer rely on.
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY);
    // Completes any batched GDI drawing before the DIB's bits are read directly through the
    // pointer.
    GdiFlush();
    std::copy_n(static_cast<const DWORD*>(bits), pixels.size(), pixels.begin());
    // The memory DC's original bitmap is selected back before the DIB is deleted, because a bitmap
    // still selected into a DC cannot be deleted.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(window, source);
    return pixels;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return fail("usage", E_INVALIDARG);
    std::ifstream file(argv[1], std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());

    // A single-threaded apartment routes calls into the handler and its window messages through
    // this thread, which is why the waiting below pumps messages instead of sleeping.
    if (HRESULT r = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); FAILED(r)) return fail("CoInitializeEx", r);
    CLSID class_id{};
    CLSIDFromString(kalvix::PREVIEW_HANDLER_CLSID_WTEXT, &class_id);
    IInitializeWithStream* initialize = nullptr;
    // Creation goes through the registered class identifier for an in-process server, so a missing
    // or broken registration fails here.
    if (HRESULT r = CoCreateInstance(class_id, nullptr, CLSCTX_INPROC_SERVER, IID_IInitializeWithStream,
                                     reinterpret_cast<void**>(&initialize));
        FAILED(r)) {
        return fail("CoCreateInstance", r);
    }
    IStream* stream = SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size()));
    if (HRESULT r = initialize->Initialize(stream, STGM_READ); FAILED(r)) return fail("Initialize", r);
    IPreviewHandler* handler = nullptr;
    if (HRESULT r = initialize->QueryInterface(IID_IPreviewHandler, reinterpret_cast<void**>(&handler)); FAILED(r)) {
        return fail("QueryInterface(IPreviewHandler)", r);
    }

    WNDCLASSW window_class{};
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"kalvix-preview-host";
    RegisterClassW(&window_class);
    HWND frame = CreateWindowExW(0, window_class.lpszClassName, L"kalvix preview host", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                 0, 0, WIDTH + 16, HEIGHT + 40, nullptr, nullptr, window_class.hInstance, nullptr);
    RECT area{0, 0, WIDTH, HEIGHT};
    // Replaces the requested rectangle with the frame's actual client area, which is the area the
    // handler is asked to fill.
    GetClientRect(frame, &area);
    if (HRESULT r = handler->SetWindow(frame, &area); FAILED(r)) return fail("SetWindow", r);
    if (HRESULT r = handler->DoPreview(); FAILED(r)) return fail("DoPreview", r);

    // Wait until the picture stops changing (the handler renders on a worker and polls for it).
    std::vector<DWORD> pixels, previous;
    int width = 0, height = 0;
    // Up to 100 rounds of 200 ms, about 20 s in all. At least six captures are taken before two
    // identical captures in a row count as stable, so an early blank frame is not taken as the
    // result.
    for (int round = 0; round < 100; ++round) {
        pump_for(200);
        HWND child = GetWindow(frame, GW_CHILD);
        // Until the handler creates its child window there is nothing to capture, and the previous
        // picture is kept.
        if (!child) continue;
        pixels = capture(child, width, height);
        if (round >= 5 && pixels == previous) break;
        previous = pixels;
    }
    // Counts distinct 32-bit pixel values; a blank window reports 1.
    const std::set<DWORD> colours(pixels.begin(), pixels.end());
    std::printf("colours=%zu size=%dx%d\n", colours.size(), width, height);
    if (argc >= 3 && !pixels.empty()) {
        std::ofstream out(argv[2], std::ios::binary);
        out << "P6\n" << width << " " << height << "\n255\n";
        // Binary PPM stores red, green and blue bytes per pixel; these come from bits 16, 8 and 0
        // of each pixel.
        for (DWORD p : pixels) out << static_cast<char>(p >> 16) << static_cast<char>(p >> 8) << static_cast<char>(p);
    }

    // Unload lets the handler drop the stream and its window before the references are released
    // and the frame is destroyed.
    handler->Unload();
    handler->Release();
    initialize->Release();
    stream->Release();
    DestroyWindow(frame);
    CoUninitialize();
    // Success means only that some pixels were captured; judging the colour count is left to the
    // caller.
    return pixels.empty() ? 1 : 0;
}
