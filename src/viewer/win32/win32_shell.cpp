#include "viewer/win32/win32_shell.hpp"

#include <windows.h>
#include <windowsx.h>
#include <shellapi.h>

#include <algorithm>
#include <deque>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/text.hpp"
#include "platform/file.hpp"

namespace kalvix::viewer::win32 {

namespace {

constexpr wchar_t CLASS_NAME[] = L"kalvix.viewer";
constexpr UINT DEFAULT_DPI = 96;
constexpr DWORD WINDOW_STYLE = WS_OVERLAPPEDWINDOW;
constexpr DWORD WINDOW_EX_STYLE = WS_EX_ACCEPTFILES;
constexpr WPARAM ANY_BUTTON = MK_LBUTTON | MK_RBUTTON | MK_MBUTTON | MK_XBUTTON1 | MK_XBUTTON2;
// Posted to the loop's thread by an exit request: it only wakes GetMessageW.
constexpr UINT WAKE_MESSAGE = WM_APP;

Error last_error() { return Error{platform::os_error_text(static_cast<int>(GetLastError()))}; }

HINSTANCE this_module() { return GetModuleHandleW(nullptr); }

class Win32Icon final : public Icon {
public:
    Win32Icon(HICON big, HICON small) : big_(big), small_(small) {}
    ~Win32Icon() override {
        DestroyIcon(big_);
        if (small_) DestroyIcon(small_);
    }
    Win32Icon(const Win32Icon&) = delete;
    Win32Icon& operator=(const Win32Icon&) = delete;
    HICON big() const { return big_; }
    HICON small() const { return small_ ? small_ : big_; }

private:
    HICON big_;
    HICON small_;
};

class Win32Window final : public Window {
public:
    Win32Window(HWND hwnd, std::shared_ptr<const Icon> icon) : hwnd_(hwnd), icon_(std::move(icon)) {}
    // The window closes with its last reference.
    ~Win32Window() override { DestroyWindow(hwnd_); }
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    WindowId id() const override { return reinterpret_cast<WindowId>(hwnd_); }

    InnerSize inner_size() const override {
        RECT client{};
        if (IsIconic(hwnd_) || !GetClientRect(hwnd_, &client)) return {};
        return {static_cast<std::uint32_t>(std::max(client.right - client.left, LONG{0})),
                static_cast<std::uint32_t>(std::max(client.bottom - client.top, LONG{0}))};
    }

    void set_title(std::string_view title) override { SetWindowTextW(hwnd_, utf8_to_utf16(title).c_str()); }

    // The system merges invalid areas into one WM_PAINT, sent once the queue is otherwise empty.
    void request_redraw() override { InvalidateRect(hwnd_, nullptr, FALSE); }

    HWND handle() const { return hwnd_; }
    // The device context of the WM_PAINT being handled, if any: a frame presented then goes there.
    HDC paint_dc = nullptr;
    // TrackMouseEvent is armed; it disarms itself with WM_MOUSELEAVE.
    bool tracking_leave = false;

private:
    HWND hwnd_;
    // Kept while the window shows it.
    std::shared_ptr<const Icon> icon_;
};

class Win32Shell final : public Shell, public EventLoop {
public:
    Win32Shell() = default;
    ~Win32Shell() override {
        for (const auto& weak : windows_) {
            if (auto window = weak.lock()) SetWindowLongPtrW(window->handle(), GWLP_USERDATA, 0);
        }
        UnregisterClassW(CLASS_NAME, this_module());
    }
    Win32Shell(const Win32Shell&) = delete;
    Win32Shell& operator=(const Win32Shell&) = delete;

    Result<void> run(ApplicationHandler& handler) override;
    void exit() override;
    Result<std::shared_ptr<Window>> create_window(const WindowAttributes& attributes) override;
    Result<std::shared_ptr<const Icon>> program_icon() override;

    static LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

private:
    // A handler that runs while another is running (a message box pumps messages, creating a
    // window sends them) must not re-enter the application: such events wait in the queue.
    void emit(Win32Window& window, WindowEvent event);
    void deliver(WindowId id, WindowEvent event);
    void deliver_queued();
    LRESULT handle(Win32Window& window, UINT message, WPARAM wparam, LPARAM lparam);
    std::shared_ptr<Win32Window> window_for(HWND hwnd) const;
    // An exception must not cross the system's frames: it ends the loop with its text instead.
    void fail_with(std::exception_ptr exception);

    ApplicationHandler* handler_ = nullptr;
    DWORD thread_ = 0;
    bool exit_requested_ = false;
    bool in_handler_ = false;
    std::deque<std::pair<WindowId, WindowEvent>> queued_;
    std::optional<Error> failure_;
    // The shell's own view of its windows; the application owns them.
    std::vector<std::weak_ptr<Win32Window>> windows_;
};

std::shared_ptr<Win32Window> Win32Shell::window_for(HWND hwnd) const {
    for (const auto& weak : windows_) {
        if (auto window = weak.lock(); window && window->handle() == hwnd) return window;
    }
    return nullptr;
}

void Win32Shell::fail_with(std::exception_ptr exception) {
    try {
        std::rethrow_exception(exception);
    } catch (const std::bad_alloc&) {
        failure_ = Error{"There is not enough memory to go on."};
    } catch (const std::exception& e) {
        failure_ = Error{e.what()};
    } catch (...) {
        failure_ = Error{"An unexpected error ended the viewer."};
    }
    exit();
}

// A handler run for a sent message (a close request sent by another thread or process) runs
// inside GetMessageW, which would go on waiting for a posted message: the posted one wakes it.
void Win32Shell::exit() {
    if (exit_requested_) return;
    exit_requested_ = true;
    PostThreadMessageW(thread_, WAKE_MESSAGE, 0, 0);
}

void Win32Shell::deliver(WindowId id, WindowEvent event) {
    in_handler_ = true;
    try {
        handler_->window_event(*this, id, std::move(event));
    } catch (...) {
        fail_with(std::current_exception());
    }
    in_handler_ = false;
}

void Win32Shell::emit(Win32Window& window, WindowEvent event) {
    if (!handler_ || exit_requested_) return;
    if (in_handler_) {
        // One waiting redraw stands for all.
        const bool redraw = std::holds_alternative<RedrawRequested>(event);
        if (redraw && std::ranges::any_of(queued_, [&](const auto& item) {
                return item.first == window.id() && std::holds_alternative<RedrawRequested>(item.second);
            })) {
            return;
        }
        queued_.emplace_back(window.id(), std::move(event));
        return;
    }
    deliver(window.id(), std::move(event));
}

void Win32Shell::deliver_queued() {
    while (!queued_.empty() && !exit_requested_) {
        auto [id, event] = std::move(queued_.front());
        queued_.pop_front();
        deliver(id, std::move(event));
    }
}

Result<void> Win32Shell::run(ApplicationHandler& handler) {
    handler_ = &handler;
    thread_ = GetCurrentThreadId();
    exit_requested_ = false;
    in_handler_ = true;
    try {
        handler.resumed(*this);
    } catch (...) {
        fail_with(std::current_exception());
    }
    in_handler_ = false;
    deliver_queued();
    // Wait, never poll: an idle viewer sleeps in GetMessageW.
    while (!exit_requested_) {
        MSG message;
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == -1) {
            failure_ = last_error();
            break;
        }
        if (got == 0) break;  // WM_QUIT: the thread is asked to end
        TranslateMessage(&message);
        DispatchMessageW(&message);
        deliver_queued();
    }
    handler_ = nullptr;
    queued_.clear();
    // A wake-up left unread (the loop saw the request first) must not reach a later loop.
    MSG wake;
    while (PeekMessageW(&wake, reinterpret_cast<HWND>(-1), WAKE_MESSAGE, WAKE_MESSAGE, PM_REMOVE)) {
    }
    if (failure_) return std::unexpected(std::move(*failure_));
    return {};
}

Result<std::shared_ptr<const Icon>> Win32Shell::program_icon() {
    const HANDLE big = LoadImageW(this_module(), MAKEINTRESOURCEW(1), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE);
    if (!big) return std::unexpected(last_error());
    // The caption's small icon from its own image in the group rather than scaled down.
    const HANDLE small = LoadImageW(this_module(), MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                    GetSystemMetrics(SM_CYSMICON), 0);
    return std::shared_ptr<const Icon>(
        std::make_shared<Win32Icon>(static_cast<HICON>(big), static_cast<HICON>(small)));
}

Result<std::shared_ptr<Window>> Win32Shell::create_window(const WindowAttributes& attributes) {
    const std::wstring title = utf8_to_utf16(attributes.title);
    HWND hwnd = CreateWindowExW(WINDOW_EX_STYLE, CLASS_NAME, title.c_str(), WINDOW_STYLE, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, this_module(), this);
    if (!hwnd) return std::unexpected(last_error());
    const auto* icon = dynamic_cast<const Win32Icon*>(attributes.icon.get());
    auto window = std::make_shared<Win32Window>(hwnd, attributes.icon);
    windows_.push_back(window);

    // The inner size in logical pixels, scaled by the DPI of the monitor the window is on.
    UINT dpi = GetDpiForWindow(hwnd);
    if (dpi == 0) dpi = DEFAULT_DPI;
    RECT outer{0, 0, MulDiv(static_cast<int>(attributes.logical_width), static_cast<int>(dpi), DEFAULT_DPI),
               MulDiv(static_cast<int>(attributes.logical_height), static_cast<int>(dpi), DEFAULT_DPI)};
    if (!AdjustWindowRectExForDpi(&outer, WINDOW_STYLE, FALSE, WINDOW_EX_STYLE, dpi)) return std::unexpected(last_error());
    if (!SetWindowPos(hwnd, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                      SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE)) {
        return std::unexpected(last_error());
    }
    if (icon) {
        SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon->big()));
        SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon->small()));
    }
    DragAcceptFiles(hwnd, TRUE);
    ShowWindow(hwnd, SW_SHOWDEFAULT);
    return std::shared_ptr<Window>(std::move(window));
}

MouseButton button_of(UINT message, WPARAM wparam) {
    switch (message) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP: return MouseButton::Left;
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP: return MouseButton::Right;
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP: return MouseButton::Middle;
        default: return GET_XBUTTON_WPARAM(wparam) == XBUTTON1 ? MouseButton::Back : MouseButton::Forward;
    }
}

// The text of a key in the active layout, without Ctrl unless Alt is held too (AltGr).
std::wstring layout_text(WPARAM virtual_key, LPARAM lparam) {
    BYTE state[256];
    if (!GetKeyboardState(state)) return {};
    if (!(state[VK_MENU] & 0x80)) state[VK_CONTROL] = state[VK_LCONTROL] = state[VK_RCONTROL] = 0;
    wchar_t text[8];
    // Flag 4: leave the keyboard's dead-key state as it is.
    const int length = ToUnicode(static_cast<UINT>(virtual_key), (static_cast<UINT>(lparam) >> 16) & 0xFF, state,
                                 text, 8, 4);
    return length > 0 ? std::wstring(text, static_cast<std::size_t>(length)) : std::wstring();
}

LRESULT Win32Shell::handle(Win32Window& window, UINT message, WPARAM wparam, LPARAM lparam) {
    const HWND hwnd = window.handle();
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT paint;
            window.paint_dc = BeginPaint(hwnd, &paint);
            emit(window, RedrawRequested{});
            window.paint_dc = nullptr;
            EndPaint(hwnd, &paint);
            return 0;
        }
        // Every frame covers the whole inner area: erasing first would only flicker.
        case WM_ERASEBKGND: return 1;
        case WM_SIZE:
            emit(window, Resized{wparam == SIZE_MINIMIZED ? InnerSize{} : window.inner_size()});
            return 0;
        case WM_DPICHANGED: {
            const RECT& proposed = *reinterpret_cast<const RECT*>(lparam);
            SetWindowPos(hwnd, nullptr, proposed.left, proposed.top, proposed.right - proposed.left,
                         proposed.bottom - proposed.top, SWP_NOZORDER | SWP_NOACTIVATE);
            emit(window, ScaleFactorChanged{static_cast<double>(HIWORD(wparam)) / DEFAULT_DPI, window.inner_size()});
            return 0;
        }
        case WM_CLOSE: emit(window, CloseRequested{}); return 0;
        case WM_DROPFILES: {
            const auto drop = reinterpret_cast<HDROP>(wparam);
            std::vector<std::filesystem::path> paths;
            const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
            for (UINT i = 0; i < count; ++i) {
                const UINT length = DragQueryFileW(drop, i, nullptr, 0);
                if (length == 0) continue;
                std::wstring path(length + 1, L'\0');
                path.resize(DragQueryFileW(drop, i, path.data(), length + 1));
                paths.emplace_back(std::move(path));
            }
            DragFinish(drop);
            for (auto& path : paths) emit(window, FileDropped{std::move(path)});
            return 0;
        }
        case WM_SETFOCUS: emit(window, FocusChanged{true}); return 0;
        case WM_KILLFOCUS: emit(window, FocusChanged{false}); return 0;
        case WM_MOUSEMOVE:
            if (!window.tracking_leave) {
                TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hwnd, 0};
                window.tracking_leave = TrackMouseEvent(&track) != FALSE;
            }
            emit(window, CursorMoved{static_cast<double>(GET_X_LPARAM(lparam)), static_cast<double>(GET_Y_LPARAM(lparam))});
            return 0;
        case WM_MOUSELEAVE:
            window.tracking_leave = false;
            emit(window, CursorLeft{});
            return 0;
        case WM_MOUSEWHEEL:
            emit(window, MouseWheel{LineDelta{0.0f, static_cast<float>(GET_WHEEL_DELTA_WPARAM(wparam)) / WHEEL_DELTA}});
            return 0;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_XBUTTONDOWN:
            // Keep receiving the mouse while a button is held, also outside the window.
            SetCapture(hwnd);
            emit(window, MouseInput{button_of(message, wparam), true});
            return message == WM_XBUTTONDOWN ? TRUE : 0;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP:
        case WM_XBUTTONUP:
            if (!(GET_KEYSTATE_WPARAM(wparam) & ANY_BUTTON)) ReleaseCapture();
            emit(window, MouseInput{button_of(message, wparam), false});
            return message == WM_XBUTTONUP ? TRUE : 0;
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP: {
            const bool pressed = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
            // Bit 30: the key was already down, an auto-repeat.
            const bool repeat = pressed && (lparam & (LPARAM{1} << 30)) != 0;
            emit(window, KeyboardInput{logical_key(static_cast<unsigned>(wparam), layout_text(wparam, lparam)), pressed,
                                       repeat});
            // Alt+F4 and the window menu keys are the system's.
            if (message == WM_SYSKEYDOWN || message == WM_SYSKEYUP) return DefWindowProcW(hwnd, message, wparam, lparam);
            return 0;
        }
        default: return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

LRESULT CALLBACK Win32Shell::window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* shell = reinterpret_cast<Win32Shell*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Before the window object exists, and while it is being destroyed, the system's defaults do.
    std::shared_ptr<Win32Window> window = shell ? shell->window_for(hwnd) : nullptr;
    if (!window) return DefWindowProcW(hwnd, message, wparam, lparam);
    try {
        return shell->handle(*window, message, wparam, lparam);
    } catch (...) {
        shell->fail_with(std::current_exception());
        return 0;
    }
}

class Win32Surface final : public Surface {
public:
    explicit Win32Surface(std::shared_ptr<Win32Window> window) : window_(std::move(window)) {}

    Result<void> resize(std::uint32_t width, std::uint32_t height) override {
        pixels_.resize(static_cast<std::size_t>(width) * height);
        width_ = width;
        height_ = height;
        return {};
    }

    Result<std::span<std::uint32_t>> buffer() override { return std::span<std::uint32_t>(pixels_); }

    Result<void> present() override {
        if (width_ == 0 || height_ == 0) return {};
        // 0x00RRGGBB little-endian is exactly a top-down 32-bit BI_RGB bitmap.
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = static_cast<LONG>(width_);
        info.bmiHeader.biHeight = -static_cast<LONG>(height_);
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        HDC dc = window_->paint_dc;
        const bool own = dc == nullptr;
        if (own && !(dc = GetDC(window_->handle()))) return std::unexpected(last_error());
        // GDI may report no lines for a window it cannot show at the moment without setting an
        // error: only a reported error counts as a failure.
        SetLastError(0);
        const int lines = SetDIBitsToDevice(dc, 0, 0, width_, height_, 0, 0, 0, height_, pixels_.data(), &info,
                                            DIB_RGB_COLORS);
        const DWORD code = GetLastError();
        if (own) ReleaseDC(window_->handle(), dc);
        if (lines == 0 && code != 0) return fail(platform::os_error_text(static_cast<int>(code)));
        return {};
    }

private:
    std::shared_ptr<Win32Window> window_;
    std::vector<std::uint32_t> pixels_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
};

}  // namespace

LogicalKey logical_key(unsigned virtual_key, std::wstring_view layout_text) {
    if (virtual_key == VK_RETURN) return NamedKey::Enter;
    if (virtual_key == VK_ESCAPE) return NamedKey::Escape;
    // Control characters (Backspace, Tab, ...) are keys without a character.
    if (layout_text.empty() || std::ranges::any_of(layout_text, [](wchar_t c) { return c < 0x20 || c == 0x7F; })) {
        return NamedKey::Other;
    }
    return utf16_to_utf8(layout_text);
}

Result<std::unique_ptr<Shell>> create_shell() {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = Win32Shell::window_procedure;
    window_class.hInstance = this_module();
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.lpszClassName = CLASS_NAME;
    // No background brush: nothing is painted under the frame.
    if (!RegisterClassExW(&window_class)) return std::unexpected(last_error());
    return std::unique_ptr<Shell>(std::make_unique<Win32Shell>());
}

Result<std::unique_ptr<Surface>> Win32Presenter::create_surface(std::shared_ptr<Window> window) {
    auto win32_window = std::dynamic_pointer_cast<Win32Window>(std::move(window));
    if (!win32_window) return fail("The window does not belong to this presenter.");
    return std::unique_ptr<Surface>(std::make_unique<Win32Surface>(std::move(win32_window)));
}

}  // namespace kalvix::viewer::win32
