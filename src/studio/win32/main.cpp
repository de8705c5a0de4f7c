// The studio program `kalvix-studio.exe`: the native runner on Windows (a Win32 window, a WGL
// context, Dear ImGui's Win32 and OpenGL 3 back ends, the message wait) around the portable
// StudioApp.
//
// How the studio's toolkit terms map onto this runner:
// - points are 1/96 inch: the window is sized and drawn in physical pixels (per-monitor DPI
//   awareness from the manifest), and so is Dear ImGui; pixels per point = DPI / 96;
// - "repaint after 33 ms" waits for messages until a high-resolution waitable timer fires, or,
//   where the system has none, with a time-out at a timer resolution raised to 1 ms while the clip
//   plays (the default rounds a time-out up to whole 15.6 ms ticks); otherwise the wait has none,
//   so an idle studio uses no processor time and leaves the system's timer alone;
// - the system's modal loops that move or size the window or track its window menu draw too: a
//   frame for each new size and for each paint, and a playing clip's frames from a timer while the
//   loop runs;
// - minimised or hidden, the window draws nothing and waits for messages; a playing clip's clock
//   goes on by the frames' own elapsed time when it shows again;
// - the window has no menu: Alt and F10 do not enter the system's menu loop (Alt+F4 still closes);
//   Alt+Space opens the window menu, and is not the studio's Space;
// - the window icon is the 48 x 48 image of the window options; the program file carries icon
//   group 1 for the shell; the application id is the process's AppUserModelID;
// - a release of a mouse button that was pressed since the last frame waits for the next frame,
//   so a quick click reaches ImGui as a press and a release; minimised or hidden, no frame comes,
//   and the release goes on at once.
#include <windows.h>
#include <mmsystem.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <GL/gl.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_win32.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "base/text.hpp"
#include "platform/file.hpp"
#include "studio/frame_pacing.hpp"
#include "studio/imgui_toolkit.hpp"
#include "studio/studio_main.hpp"

extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

namespace kalvix::studio::win32 {

namespace {

constexpr wchar_t CLASS_NAME[] = L"kalvix.studio";
constexpr UINT DEFAULT_DPI = 96;
constexpr DWORD WINDOW_STYLE = WS_OVERLAPPEDWINDOW;
constexpr DWORD WINDOW_EX_STYLE = 0;
constexpr int MOUSE_BUTTONS = 5;
// CreateWaitableTimerExW's flag for a timer that ends within the tick (Windows 10 1803 on); the
// MinGW-w64 headers do not name it.
constexpr DWORD HIGH_RESOLUTION_TIMER = 0x00000002;
constexpr UINT_PTR MODAL_LOOP_TIMER = 1;
// A wait's units: the waitable timer counts 100 ns.
constexpr auto WAIT_UNIT = std::chrono::nanoseconds(100);
constexpr std::int64_t LONGEST_WAIT = 10'000'000;  // 1 s: a late clock is looked at again

HINSTANCE this_module() { return GetModuleHandleW(nullptr); }

// The system's text for the calling thread's last error, or the given sentence when the call
// failed without setting one.
Error system_error(std::string_view otherwise) {
    const DWORD code = GetLastError();
    if (code == 0) return Error{std::string(otherwise)};
    return Error{platform::os_error_text(static_cast<int>(code))};
}

std::optional<Key> studio_key(WPARAM virtual_key) {
    if (virtual_key == VK_SPACE) return Key::Space;
    if (virtual_key == 'R') return Key::R;
    return std::nullopt;
}

bool held(int virtual_key) { return (GetKeyState(virtual_key) & 0x8000) != 0; }

// A key press of Space or R, as the studio sees it; Alt+Space belongs to the window menu.
std::optional<KeyPress> studio_press(const MSG& message) {
    if (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN) return std::nullopt;
    if (message.message == WM_SYSKEYDOWN && message.wParam == VK_SPACE) return std::nullopt;
    const auto key = studio_key(message.wParam);
    if (!key) return std::nullopt;
    const bool ctrl = held(VK_CONTROL);
    return KeyPress{*key, ctrl, ctrl, held(VK_SHIFT), held(VK_MENU)};
}

// The ImGui mouse button of a button message, or -1.
int release_button(UINT message, WPARAM wparam) {
    switch (message) {
        case WM_LBUTTONUP: return 0;
        case WM_RBUTTONUP: return 1;
        case WM_MBUTTONUP: return 2;
        case WM_XBUTTONUP: return GET_XBUTTON_WPARAM(wparam) == XBUTTON1 ? 3 : 4;
        default: return -1;
    }
}

int press_button(UINT message, WPARAM wparam) {
    switch (message) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: return 0;
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK: return 1;
        case WM_MBUTTONDOWN:
        case WM_MBUTTONDBLCLK: return 2;
        case WM_XBUTTONDOWN:
        case WM_XBUTTONDBLCLK: return GET_XBUTTON_WPARAM(wparam) == XBUTTON1 ? 3 : 4;
        default: return -1;
    }
}

// A 32-bit icon with straight alpha from RGBA pixels; null when the system refuses.
HICON icon_from(const ui::IconImage& image) {
    if (image.size == 0 || image.rgba.size() != static_cast<std::size_t>(image.size) * image.size * 4) return nullptr;
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = static_cast<LONG>(image.size);
    header.bV5Height = -static_cast<LONG>(image.size);
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP color = CreateDIBSection(screen, reinterpret_cast<const BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits,
                                     nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (!color) return nullptr;
    auto* out = static_cast<std::uint8_t*>(bits);
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
        out[i + 0] = image.rgba[i + 2];
        out[i + 1] = image.rgba[i + 1];
        out[i + 2] = image.rgba[i + 0];
        out[i + 3] = image.rgba[i + 3];
    }
    // The colour's alpha decides; the mask is all zero bits (rows of whole 16-bit words).
    const std::vector<std::uint8_t> mask_bits(static_cast<std::size_t>((image.size + 15) / 16) * 2 * image.size, 0);
    HBITMAP mask = CreateBitmap(static_cast<int>(image.size), static_cast<int>(image.size), 1, 1, mask_bits.data());
    ICONINFO info{TRUE, 0, 0, mask, color};
    HICON icon = mask ? CreateIconIndirect(&info) : nullptr;
    if (mask) DeleteObject(mask);
    DeleteObject(color);
    return icon;
}

// The window, its GL context and Dear ImGui's back ends, released in reverse order however the
// runner ends; also the input collected for the next frame.
class StudioWindow {
public:
    StudioWindow() = default;
    StudioWindow(const StudioWindow&) = delete;
    StudioWindow& operator=(const StudioWindow&) = delete;
    ~StudioWindow() {
        if (gl_backend_) ImGui_ImplOpenGL3_Shutdown();
        if (win32_backend_) ImGui_ImplWin32_Shutdown();
        if (imgui_) ImGui::DestroyContext();
        if (context_) {
            wglMakeCurrent(nullptr, nullptr);
            wglDeleteContext(context_);
        }
        if (dc_) ReleaseDC(hwnd_, dc_);
        if (hwnd_) {
            SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
            DestroyWindow(hwnd_);
        }
        if (registered_) UnregisterClassW(CLASS_NAME, this_module());
        if (icon_) DestroyIcon(icon_);
        set_fine_timing(false);
        if (timer_) CloseHandle(timer_);
    }

    Result<void> create(std::string_view title, const WindowOptions& options);
    Result<void> start_gl();
    Result<void> start_imgui();
    Result<void> run(const AppCreator& create_app);

    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

private:
    // One whole frame of the studio, and what the pacer makes of it.
    void frame();
    // Whether frames can be seen: the window is neither hidden nor minimised. Out of sight nothing
    // is drawn, whatever the clip asks.
    bool on_screen() const { return IsWindowVisible(hwnd_) && !IsIconic(hwnd_); }
    // Whether a frame is wanted: input came, or the pacer asks for one now or by now.
    bool due() const { return handled_ || next_.now || (next_.at && Clock::now() >= *next_.at); }
    // Waits for messages, or `wait` units at most; false when the time ran out.
    Result<bool> wait_for_messages(std::optional<std::int64_t> wait);
    // A fine timer resolution for the time-outs of a playing clip where no high-resolution timer
    // exists; the system-wide setting is raised only while it is on.
    void set_fine_timing(bool on);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    float scale() const { return static_cast<float>(dpi_) / DEFAULT_DPI; }
    // The inner size of `points` at the window's DPI, as an outer window size.
    SIZE outer_size(float width, float height) const;
    // Takes the waiting messages until the queue is empty or a release must wait for a frame.
    void pump();
    // Hands ImGui the releases that waited for a frame.
    void release_held();

    HWND hwnd_ = nullptr;
    HDC dc_ = nullptr;
    HGLRC context_ = nullptr;
    HICON icon_ = nullptr;
    bool registered_ = false;
    bool imgui_ = false;
    bool win32_backend_ = false;
    bool gl_backend_ = false;
    UINT dpi_ = DEFAULT_DPI;
    float min_width_ = 0.0f;
    float min_height_ = 0.0f;

    std::vector<std::optional<std::filesystem::path>> drops_;
    std::vector<KeyPress> keys_;
    bool handled_ = false;
    bool quit_ = false;
    std::array<bool, MOUSE_BUTTONS> pressed_since_frame_{};
    std::vector<MSG> held_releases_;
    std::exception_ptr failure_;

    // Set while run() draws, for the frames of the system's modal loops.
    ImGuiToolkit* toolkit_ = nullptr;
    StudioApp* app_ = nullptr;
    FramePacer pacer_;
    NextFrame next_{true, std::nullopt};  // the first frame comes at once
    bool in_modal_loop_ = false;
    HANDLE timer_ = nullptr;
    bool fine_timing_ = false;
};

SIZE StudioWindow::outer_size(float width, float height) const {
    RECT outer{0, 0, static_cast<LONG>(std::lround(width * scale())), static_cast<LONG>(std::lround(height * scale()))};
    AdjustWindowRectExForDpi(&outer, WINDOW_STYLE, FALSE, WINDOW_EX_STYLE, dpi_);
    return {outer.right - outer.left, outer.bottom - outer.top};
}

Result<void> StudioWindow::create(std::string_view title, const WindowOptions& options) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    // A GL context wants the window's device context for itself.
    window_class.style = CS_OWNDC;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = this_module();
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.lpszClassName = CLASS_NAME;
    if (!RegisterClassExW(&window_class)) return std::unexpected(system_error("Unable to register the window class."));
    registered_ = true;

    min_width_ = options.min_inner_width;
    min_height_ = options.min_inner_height;
    const std::wstring wide_title = utf8_to_utf16(title);
    hwnd_ = CreateWindowExW(WINDOW_EX_STYLE, CLASS_NAME, wide_title.c_str(), WINDOW_STYLE, CW_USEDEFAULT, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, this_module(), this);
    if (!hwnd_) return std::unexpected(system_error("Unable to create the window."));
    dpi_ = GetDpiForWindow(hwnd_);
    if (dpi_ == 0) dpi_ = DEFAULT_DPI;
    const SIZE size = outer_size(options.inner_width, options.inner_height);
    SetWindowPos(hwnd_, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if ((icon_ = icon_from(options.icon))) {
        SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
        SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
    }
    DragAcceptFiles(hwnd_, TRUE);
    timer_ = CreateWaitableTimerExW(nullptr, nullptr, HIGH_RESOLUTION_TIMER, TIMER_ALL_ACCESS);
    return {};
}

Result<void> StudioWindow::start_gl() {
    if (!(dc_ = GetDC(hwnd_))) return std::unexpected(system_error("Unable to get the window's device context."));
    PIXELFORMATDESCRIPTOR wanted{};
    wanted.nSize = sizeof wanted;
    wanted.nVersion = 1;
    wanted.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    wanted.iPixelType = PFD_TYPE_RGBA;
    wanted.cColorBits = 32;
    wanted.cAlphaBits = 8;
    wanted.iLayerType = PFD_MAIN_PLANE;
    SetLastError(0);
    const int format = ChoosePixelFormat(dc_, &wanted);
    if (format == 0) return std::unexpected(system_error("No OpenGL pixel format is available for the window."));
    SetLastError(0);
    if (!SetPixelFormat(dc_, format, &wanted)) {
        return std::unexpected(system_error("Unable to set the window's OpenGL pixel format."));
    }
    SetLastError(0);
    if (!(context_ = wglCreateContext(dc_))) return std::unexpected(system_error("Unable to create an OpenGL context."));
    SetLastError(0);
    if (!wglMakeCurrent(dc_, context_)) return std::unexpected(system_error("Unable to use the OpenGL context."));
    // Dear ImGui's OpenGL 3 back end needs version 3.0 or newer; a driver without one offers only
    // the system's own OpenGL 1.1.
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (!version || std::atoi(version) < 3) {
        return fail("The graphics driver offers OpenGL " + std::string(version ? version : "of no known version") +
                    "; the studio needs OpenGL 3.0 or newer.");
    }
    return {};
}

Result<void> StudioWindow::start_imgui() {
    create_imgui_context();
    imgui_ = true;
    if (!ImGui_ImplWin32_Init(hwnd_)) return fail("Unable to start the window back end.");
    win32_backend_ = true;
    if (!ImGui_ImplOpenGL3_Init(nullptr)) return fail("Unable to start the OpenGL back end.");
    gl_backend_ = true;
    return {};
}

void StudioWindow::pump() {
    MSG message;
    while (held_releases_.empty() && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            quit_ = true;
            return;
        }
        // A shortcut press types no character either.
        const auto press = message.hwnd == hwnd_ ? studio_press(message) : std::nullopt;
        if (!press || !counts_as_shortcut(*press)) TranslateMessage(&message);
        DispatchMessageW(&message);
        if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    }
}


void StudioWindow::set_fine_timing(bool on) {
    if (on == fine_timing_) return;
    fine_timing_ = on;
    if (timer_) return;  // ends within the tick by itself
    if (on) {
        timeBeginPeriod(1);
    } else {
        timeEndPeriod(1);
    }
}

Result<bool> StudioWindow::wait_for_messages(std::optional<std::int64_t> wait) {
    set_fine_timing(wait.has_value());
    DWORD woke;
    LARGE_INTEGER due{};
    if (wait) due.QuadPart = -std::min(*wait, LONGEST_WAIT);  // negative: relative
    if (wait && timer_ && SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE)) {
        woke = MsgWaitForMultipleObjectsEx(1, &timer_, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woke == WAIT_OBJECT_0) return false;
    } else {
        const DWORD milliseconds = wait ? static_cast<DWORD>((-due.QuadPart + 9'999) / 10'000) : INFINITE;
        woke = MsgWaitForMultipleObjectsEx(0, nullptr, milliseconds, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woke == WAIT_TIMEOUT) return false;
    }
    if (woke == WAIT_FAILED) return std::unexpected(system_error("Unable to wait for window messages."));
    return true;
}

void StudioWindow::frame() {
    const Clock::time_point started = Clock::now();
    // Dear ImGui works in the window's pixels here; the toolkit scales the studio's points.
    ImGui_ImplWin32_NewFrame();
    toolkit_->set_units_per_point(scale());
    const std::uint64_t picture = toolkit_->draw_frame(*app_, std::exchange(drops_, {}), std::exchange(keys_, {}));
    SwapBuffers(dc_);
    next_ = pacer_.after_frame(std::exchange(handled_, false), picture, toolkit_->repaint_now(),
                               toolkit_->repaint_after(), started);

    pressed_since_frame_.fill(false);
    // The frame saw the press: now the release, and a frame for it.
    release_held();
}

void StudioWindow::release_held() {
    if (held_releases_.empty()) return;
    for (const MSG& release : std::exchange(held_releases_, {})) {
        ImGui_ImplWin32_WndProcHandler(release.hwnd, release.message, release.wParam, release.lParam);
    }
    next_.now = true;
}

Result<void> StudioWindow::run(const AppCreator& create_app) {
    ImGuiToolkit toolkit([this](const std::string& title) { SetWindowTextW(hwnd_, utf8_to_utf16(title).c_str()); },
                         gl_max_texture_size());
    StudioApp app = create_app(toolkit);
    // The modal loop's frames stop with run(), however it ends.
    struct Drawing {
        StudioWindow& window;
        ~Drawing() {
            window.toolkit_ = nullptr;
            window.app_ = nullptr;
        }
    } drawing{*this};
    toolkit_ = &toolkit;
    app_ = &app;
    ShowWindow(hwnd_, SW_SHOWDEFAULT);
    while (!quit_) {
        if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
        const auto wait = on_screen() ? wait_units(next_, Clock::now(), WAIT_UNIT) : std::nullopt;
        if (wait != 0) {
            const auto woke = wait_for_messages(wait);
            if (!woke) return std::unexpected(woke.error());
            if (!*woke && !due()) continue;
        }
        pump();
        if (quit_) break;
        // Out of sight, no frame comes for a release to wait for: it goes on now, or the queue, sent
        // messages included, would never be read again.
        if (!on_screen()) {
            release_held();
            continue;
        }
        // Wakes that bring nothing for the studio (the system's own timers, for one) draw nothing.
        if (!due()) continue;
        frame();
    }
    return {};
}

// Messages that can change what the next frame shows.
bool changes_frame(UINT message) {
    return (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) || (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
           message == WM_MOUSELEAVE || message == WM_SIZE || message == WM_DPICHANGED || message == WM_DROPFILES ||
           message == WM_SETFOCUS || message == WM_KILLFOCUS || message == WM_PAINT || message == WM_CLOSE;
}

LRESULT StudioWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    if (changes_frame(message)) handled_ = true;
    switch (message) {
        case WM_CLOSE: quit_ = true; return 0;
        // Alt or F10 alone would enter the menu loop of a window without a menu, and stay there;
        // Alt+Space (' ') opens the window menu.
        case WM_SYSCOMMAND:
            if ((wparam & 0xFFF0) == SC_KEYMENU && lparam != ' ') return 0;
            break;
        // The system's move and size loop runs its own message loop until the button is let go,
        // its menu loop until the window menu is left (after a first Escape it still waits for keys).
        case WM_ENTERSIZEMOVE:
        case WM_ENTERMENULOOP:
            in_modal_loop_ = true;
            SetTimer(hwnd_, MODAL_LOOP_TIMER, USER_TIMER_MINIMUM, nullptr);
            return 0;
        case WM_EXITSIZEMOVE:
        case WM_EXITMENULOOP:
            in_modal_loop_ = false;
            KillTimer(hwnd_, MODAL_LOOP_TIMER);
            return 0;
        case WM_TIMER:
            if (wparam != MODAL_LOOP_TIMER) break;
            if (in_modal_loop_ && toolkit_ && on_screen() && due()) frame();
            return 0;
        case WM_SIZE:
            if (in_modal_loop_ && toolkit_ && on_screen()) frame();
            break;
        case WM_GETMINMAXINFO: {
            const SIZE minimum = outer_size(min_width_, min_height_);
            auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
            info->ptMinTrackSize = POINT{minimum.cx, minimum.cy};
            return 0;
        }
        case WM_DPICHANGED: {
            dpi_ = HIWORD(wparam);
            const RECT& proposed = *reinterpret_cast<const RECT*>(lparam);
            SetWindowPos(hwnd_, nullptr, proposed.left, proposed.top, proposed.right - proposed.left,
                         proposed.bottom - proposed.top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_DROPFILES: {
            const auto drop = reinterpret_cast<HDROP>(wparam);
            const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
            for (UINT i = 0; i < count; ++i) {
                const UINT length = DragQueryFileW(drop, i, nullptr, 0);
                if (length == 0) {
                    drops_.emplace_back(std::nullopt);
                    continue;
                }
                std::wstring path(length + 1, L'\0');
                path.resize(DragQueryFileW(drop, i, path.data(), length + 1));
                drops_.emplace_back(std::filesystem::path(std::move(path)));
            }
            DragFinish(drop);
            return 0;
        }
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN: {
            const MSG current{hwnd_, message, wparam, lparam, 0, {}};
            if (const auto press = studio_press(current)) {
                keys_.push_back(*press);
                if (counts_as_shortcut(*press)) return 0;  // not for ImGui's widgets
            }
            ImGui_ImplWin32_WndProcHandler(hwnd_, message, wparam, lparam);
            // Alt+F4 and the window menu keys are the system's.
            if (message == WM_SYSKEYDOWN) return DefWindowProcW(hwnd_, message, wparam, lparam);
            return 0;
        }
        // The whole inner area is drawn by every frame.
        case WM_ERASEBKGND: return 1;
        case WM_PAINT:
            // The next frame draws it; within the modal loop there is no next frame but this.
            if (in_modal_loop_ && toolkit_ && on_screen()) frame();
            ValidateRect(hwnd_, nullptr);
            return 0;
        default: break;
    }
    if (const int button = press_button(message, wparam); button >= 0) pressed_since_frame_[button] = true;
    if (const int button = release_button(message, wparam); button >= 0 && pressed_since_frame_[button]) {
        held_releases_.push_back(MSG{hwnd_, message, wparam, lparam, 0, {}});
        return message == WM_XBUTTONUP ? TRUE : 0;
    }
    if (ImGui::GetCurrentContext()) {
        if (const LRESULT result = ImGui_ImplWin32_WndProcHandler(hwnd_, message, wparam, lparam)) return result;
    }
    return DefWindowProcW(hwnd_, message, wparam, lparam);
}

LRESULT CALLBACK StudioWindow::procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* window = reinterpret_cast<StudioWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!window || !window->hwnd_) return DefWindowProcW(hwnd, message, wparam, lparam);
    // No exception may cross the system's frames: it waits for the message loop.
    try {
        return window->handle(message, wparam, lparam);
    } catch (...) {
        window->failure_ = std::current_exception();
        window->quit_ = true;
        // Out of the modal loop, if that is where it happened.
        if (window->in_modal_loop_) {
            ReleaseCapture();
            EndMenu();
        }
        return 0;
    }
}

Result<void> run_native(std::string_view app_name, const WindowOptions& options, const AppCreator& create_app) {
    // The application id groups the studio's windows in the shell; a refusal changes nothing else.
    SetCurrentProcessExplicitAppUserModelID(utf8_to_utf16(options.app_id).c_str());
    StudioWindow window;
    if (auto made = window.create(app_name, options); !made) return made;
    if (auto gl = window.start_gl(); !gl) return gl;
    if (auto imgui = window.start_imgui(); !imgui) return imgui;
    return window.run(create_app);
}

}  // namespace

}  // namespace kalvix::studio::win32

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // Split by the usual Windows rules, as the viewer's launch and the shell pass them.
    int count = 0;
    LPWSTR* split = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<kalvix::studio::NativeArgument> arguments;
    try {
        if (split) {
            for (int i = 1; i < count; ++i) arguments.emplace_back(split[i]);
        }
    } catch (...) {
        LocalFree(split);
        return 1;
    }
    if (split) LocalFree(split);
    return kalvix::studio::studio_main(arguments, kalvix::studio::win32::run_native);
}
