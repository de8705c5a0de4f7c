// The Win32 window shell: window messages become the viewer's events. The tests that need a real
// window skip without a display; tests/e2e/windows/viewer.sh runs them with one.
#ifdef _WIN32
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "viewer/win32/win32_shell.hpp"

namespace kalvix::viewer::win32 {
namespace {

// Enter and Escape map to named keys whatever their text; letters come from the layout's text with
// case kept; non-ASCII text becomes UTF-8 (U+00F6 as the bytes C3 B6); Backspace, Tab and keys
// with no text all become Other.
TEST(Win32Keys, LogicalKeyFromVirtualKeyAndLayoutText) {
    EXPECT_EQ(logical_key(VK_RETURN, L"\r"), LogicalKey(NamedKey::Enter));
    EXPECT_EQ(logical_key(VK_ESCAPE, L"\x1b"), LogicalKey(NamedKey::Escape));
    EXPECT_EQ(logical_key('R', L"r"), LogicalKey(std::string("r")));
    EXPECT_EQ(logical_key('R', L"R"), LogicalKey(std::string("R")));
    // A layout that puts another letter on the key: the letter counts, not the key.
    EXPECT_EQ(logical_key('K', L"r"), LogicalKey(std::string("r")));
    EXPECT_EQ(logical_key(VK_OEM_1, L"\u00f6"), LogicalKey(std::string("\xc3\xb6")));
    EXPECT_EQ(logical_key(VK_BACK, L"\b"), LogicalKey(NamedKey::Other));
    EXPECT_EQ(logical_key(VK_TAB, L"\t"), LogicalKey(NamedKey::Other));
    EXPECT_EQ(logical_key(VK_F5, L""), LogicalKey(NamedKey::Other));
}

// Creates a window when the loop starts, runs an action on it, and records every event.
struct Recorder final : ApplicationHandler {
    // Called from resumed with the new window's handle, so the test can post messages before the
    // loop starts pumping them.
    std::function<void(EventLoop&, HWND)> start;
    std::function<void(EventLoop&, const WindowEvent&)> on_event;
    // Held for the whole run and released by run(), so the window outlives every handler call.
    std::shared_ptr<Window> window;
    std::string error;
    std::vector<WindowEvent> events;
    // depth counts nested window_event calls and deepest keeps their maximum, so a value above 1
    // shows that one handler ran inside another.
    int depth = 0;
    int deepest = 0;

    void resumed(EventLoop& loop) override {
        // Asks for a 200 by 100 window with no icon; on failure the error is kept and the loop is
        // asked to exit, which run() reports as false so the test skips.
        auto created = loop.create_window({"kalvix shell test", 200, 100, nullptr});
        if (!created) {
            error = created.error().message;
            loop.exit();
            return;
        }
        window = *created;
        // The window id holds the HWND's value, which this cast back relies on.
        start(loop, reinterpret_cast<HWND>(window->id()));
    }
    void window_event(EventLoop& loop, WindowId id, WindowEvent event) override {
        ++depth;
        deepest = std::max(deepest, depth);
        EXPECT_EQ(id, window->id());
        events.push_back(event);
        if (on_event) on_event(loop, event);
        // Every close request ends the loop, so each test finishes by posting or sending WM_CLOSE.
        if (std::holds_alternative<CloseRequested>(event)) loop.exit();
        --depth;
    }
    template <class T>
    std::vector<T> all() const {
        std::vector<T> found;
        for (const auto& event : events) {
            if (const T* e = std::get_if<T>(&event)) found.push_back(*e);
        }
        return found;
    }
};

// Runs the shell until the window is asked to close; false when no window can be made here.
bool run(Recorder& recorder) {
    auto shell = create_shell();
    EXPECT_TRUE(shell) << (shell ? "" : shell.error().message);
    if (!shell) return false;
    auto ran = (*shell)->run(recorder);
    EXPECT_TRUE(ran) << (ran ? "" : ran.error().message);
    recorder.window.reset();
    // An empty error means resumed got its window.
    return recorder.error.empty();
}

// A drop handle as the shell makes one: DROPFILES, then NUL-terminated wide names and one more NUL.
HGLOBAL drop_handle(const std::vector<std::wstring>& names) {
    std::wstring list;
    // Each name is followed by its NUL and one more NUL ends the list, so two names give name0 NUL
    // name1 NUL NUL.
    for (const auto& name : names) list += name + L'\0';
    list += L'\0';
    const std::size_t size = sizeof(DROPFILES) + list.size() * sizeof(wchar_t);
    // Zero-filled, so the remaining DROPFILES fields, the drop point and fNC, stay 0.
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    auto* files = static_cast<DROPFILES*>(GlobalLock(handle));
    // pFiles is the byte offset of the name list from the start of the structure, so the list sits
    // right after it.
    files->pFiles = sizeof(DROPFILES);
    files->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(files) + sizeof(DROPFILES), list.data(), list.size() * sizeof(wchar_t));
    GlobalUnlock(handle);
    return handle;
}

// All messages are posted from start, before the loop pumps, so they are handled in posting order.
TEST(Win32Shell, WindowMessagesBecomeEvents) {
    // A space and non-ASCII characters in the names check that the wide list is read without loss.
    const std::vector<std::wstring> names{L"C:\\models\\first model.glb", L"C:\\m\\\u00fc\u00df \u6a21\u578b.stl"};
    Recorder recorder;
    // The system's proposal for a move to a monitor of 144 dpi.
    const RECT proposed{30, 40, 30 + 500, 40 + 300};
    RECT taken{};
    InnerSize inner_after_move;
    recorder.on_event = [&](EventLoop&, const WindowEvent& event) {
        if (!std::holds_alternative<ScaleFactorChanged>(event)) return;
        GetWindowRect(reinterpret_cast<HWND>(recorder.window->id()), &taken);
        inner_after_move = recorder.window->inner_size();
    };
    recorder.start = [&](EventLoop&, HWND hwnd) {
        // wParam carries the new dpi twice; 144 over the default 96 gives the expected factor of
        // 1.5.
        PostMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&proposed));
        PostMessageW(hwnd, WM_MOUSELEAVE, 0, 0);
        // One notch is 120, so 240 gives a line delta of 2 and -120 gives -1.
        PostMessageW(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, 240), 0);
        PostMessageW(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0);
        PostMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(10, 20));
        // -5 is packed as the WORD 0xFFFB; the shell must read it as signed to give x = -5.
        PostMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(static_cast<WORD>(-5), 7));
        PostMessageW(hwnd, WM_RBUTTONDOWN, MK_RBUTTON, 0);
        PostMessageW(hwnd, WM_RBUTTONUP, 0, 0);
        // XBUTTON1 becomes Back and XBUTTON2 becomes Forward, as the assertions below expect.
        PostMessageW(hwnd, WM_XBUTTONDOWN, MAKEWPARAM(MK_XBUTTON1, XBUTTON1), 0);
        PostMessageW(hwnd, WM_XBUTTONUP, MAKEWPARAM(0, XBUTTON2), 0);
        // Bit 30: the key was down already.
        PostMessageW(hwnd, WM_KEYDOWN, VK_ESCAPE, 0x40010001);
        // Bit 30 is clear, so this is a first press and not a repeat.
        PostMessageW(hwnd, WM_KEYDOWN, VK_RETURN, 0x001C0001);
        // Bits 30 and 31 are both set, as on a key release; the release must still not count as a
        // repeat.
        PostMessageW(hwnd, WM_KEYUP, VK_RETURN, static_cast<LPARAM>(0xC01C0001));
        PostMessageW(hwnd, WM_DROPFILES, reinterpret_cast<WPARAM>(drop_handle(names)), 0);
        // Minimizing reports a size of 0 by 0, checked below as the last Resized.
        PostMessageW(hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
        // Nothing reaches the application after it asked the loop to end.
        PostMessageW(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, 360), 0);
    };
    if (!run(recorder)) GTEST_SKIP() << "no window here: " << recorder.error;

    const auto wheels = recorder.all<MouseWheel>();
    ASSERT_EQ(wheels.size(), 2u);
    EXPECT_EQ(std::get<LineDelta>(wheels[0].delta).y, 2.0f);
    EXPECT_EQ(std::get<LineDelta>(wheels[1].delta).y, -1.0f);
    EXPECT_EQ(std::get<LineDelta>(wheels[0].delta).x, 0.0f);

    const auto moves = recorder.all<CursorMoved>();
    // The system can add moves of its own, so only the last two, the posted ones, are checked.
    ASSERT_GE(moves.size(), 2u);
    EXPECT_EQ(moves[moves.size() - 2].x, 10.0);
    EXPECT_EQ(moves[moves.size() - 2].y, 20.0);
    EXPECT_EQ(moves.back().x, -5.0) << "positions outside the window while the mouse is captured";
    EXPECT_EQ(moves.back().y, 7.0);

    const auto buttons = recorder.all<MouseInput>();
    ASSERT_EQ(buttons.size(), 4u);
    EXPECT_TRUE(buttons[0].button == MouseButton::Right && buttons[0].pressed);
    EXPECT_TRUE(buttons[1].button == MouseButton::Right && !buttons[1].pressed);
    EXPECT_TRUE(buttons[2].button == MouseButton::Back && buttons[2].pressed);
    EXPECT_TRUE(buttons[3].button == MouseButton::Forward && !buttons[3].pressed);

    const auto keys = recorder.all<KeyboardInput>();
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].key, LogicalKey(NamedKey::Escape));
    EXPECT_TRUE(keys[0].pressed && keys[0].repeat);
    EXPECT_EQ(keys[1].key, LogicalKey(NamedKey::Enter));
    EXPECT_TRUE(keys[1].pressed && !keys[1].repeat);
    EXPECT_TRUE(!keys[2].pressed && !keys[2].repeat);

    const auto drops = recorder.all<FileDropped>();
    ASSERT_EQ(drops.size(), 2u);
    EXPECT_EQ(drops[0].path.native(), names[0]);
    EXPECT_EQ(drops[1].path.native(), names[1]);

    const auto sizes = recorder.all<Resized>();
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(sizes.back().size.width, 0u);
    EXPECT_EQ(sizes.back().size.height, 0u);

    const auto scales = recorder.all<ScaleFactorChanged>();
    ASSERT_EQ(scales.size(), 1u);
    EXPECT_EQ(scales[0].factor, 1.5);
    // The window is moved to exactly the proposed rectangle, and the event's proposed size equals
    // the inner size read right after that move.
    EXPECT_EQ(taken.left, proposed.left);
    EXPECT_EQ(taken.top, proposed.top);
    EXPECT_EQ(taken.right, proposed.right) << "the proposed rectangle is taken as it is";
    EXPECT_EQ(taken.bottom, proposed.bottom);
    EXPECT_EQ(scales[0].proposed.width, inner_after_move.width);
    EXPECT_EQ(scales[0].proposed.height, inner_after_move.height);
    EXPECT_GT(inner_after_move.width, 0u);

    EXPECT_EQ(recorder.all<CursorLeft>().size(), 1u);
    EXPECT_EQ(recorder.all<CloseRequested>().size(), 1u);
    // The wheel posted after WM_CLOSE never reaches the handler, so the close request is the last
    // event.
    EXPECT_TRUE(std::holds_alternative<CloseRequested>(recorder.events.back()));
}

TEST(Win32Shell, EventsDuringAHandlerWaitForItAndRedrawsMerge) {
    Recorder recorder;
    HWND window = nullptr;
    int wheels_seen = 0;
    std::size_t redraws_before = 0;
    recorder.start = [&](EventLoop&, HWND hwnd) {
        window = hwnd;
        PostMessageW(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    };
    recorder.on_event = [&](EventLoop&, const WindowEvent& event) {
        // Only the first wheel runs the actions below; wheels_seen++ > 0 is false exactly once.
        if (!std::holds_alternative<MouseWheel>(event) || wheels_seen++ > 0) return;
        redraws_before = recorder.all<RedrawRequested>().size();
        // A message sent while a handler runs (as a message box's own loop does) is held back.
        SendMessageW(window, WM_KILLFOCUS, 0, 0);
        // Three requests, painted twice while the handler runs: one redraw.
        recorder.window->request_redraw();
        recorder.window->request_redraw();
        UpdateWindow(window);
        recorder.window->request_redraw();
        UpdateWindow(window);
        // Still 1, so neither the sent focus message nor the paints ran a handler inside this one.
        EXPECT_EQ(recorder.depth, 1);
        PostMessageW(window, WM_CLOSE, 0, 0);
    };
    if (!run(recorder)) GTEST_SKIP() << "no window here: " << recorder.error;

    EXPECT_EQ(recorder.deepest, 1) << "no handler ran inside another";
    std::size_t wheel = 0;
    while (wheel < recorder.events.size() && !std::holds_alternative<MouseWheel>(recorder.events[wheel])) ++wheel;
    // At least the focus loss and the merged redraw must follow the wheel, or after[1] would be
    // out of range.
    ASSERT_LT(wheel + 2, recorder.events.size());
    const std::vector<WindowEvent> after(recorder.events.begin() + static_cast<std::ptrdiff_t>(wheel) + 1,
                                         recorder.events.end());
    // The focus loss comes after the wheel's handler, then one redraw for the requests made in it.
    ASSERT_TRUE(std::holds_alternative<FocusChanged>(after[0]));
    EXPECT_FALSE(std::get<FocusChanged>(after[0]).focused);
    EXPECT_TRUE(std::holds_alternative<RedrawRequested>(after[1]));
    // redraws_before was taken inside the handler, so the difference counts only redraws delivered
    // after it: three requests and two UpdateWindow calls give exactly one.
    EXPECT_EQ(recorder.all<RedrawRequested>().size() - redraws_before, 1u);
    EXPECT_TRUE(std::holds_alternative<CloseRequested>(recorder.events.back()));
}

// A close request sent (not posted) from another thread is handled inside GetMessageW; the loop
// must end on it alone, with no other message arriving.
TEST(Win32Shell, CloseSentFromAnotherThreadEndsTheLoop) {
    Recorder recorder;
    // Manual-reset and initially unset; it is set after run returns so the sender knows the loop
    // has ended.
    HANDLE ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(ended, nullptr);
    std::atomic<bool> rescued = false;
    std::thread sender;
    recorder.start = [&](EventLoop&, HWND hwnd) {
        // Off the screen, where the pointer cannot bring it input.
        SetWindowPos(hwnd, nullptr, -4000, -4000, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        sender = std::thread([&, hwnd] {
            // Let the loop paint and go idle first.
            for (int i = 0; i < 250 && GetUpdateRect(hwnd, nullptr, FALSE); ++i) Sleep(20);
            Sleep(300);
            // A message sent from another thread is delivered while the window's thread waits in
            // GetMessageW, not as a queued message.
            SendMessageW(hwnd, WM_CLOSE, 0, 0);
            // The loop has 10 seconds to end on the sent close alone.
            if (WaitForSingleObject(ended, 10000) == WAIT_TIMEOUT) {
                // Still waiting: a posted message ends the test instead of hanging it.
                rescued = true;
                // A posted WM_NULL makes GetMessageW return, so the loop gets another chance to
                // end.
                PostMessageW(hwnd, WM_NULL, 0, 0);
            }
        });
    };
    const bool had_window = run(recorder);
    // Set before the join, or the sender would wait the full 10 seconds before finishing.
    SetEvent(ended);
    // The sender never starts when resumed got no window, since start then never runs.
    if (sender.joinable()) sender.join();
    CloseHandle(ended);
    if (!had_window) GTEST_SKIP() << "no window here: " << recorder.error;
    EXPECT_FALSE(rescued) << "the loop ended only on a later posted message";
    EXPECT_EQ(recorder.all<CloseRequested>().size(), 1u);
}

TEST(Win32Shell, SurfacePresentsTheFrameInTheInnerArea) {
    Recorder recorder;
    Win32Presenter presenter;
    COLORREF seen = CLR_INVALID;
    recorder.start = [&](EventLoop&, HWND hwnd) {
        // The surface is made inside start, while the window exists and before the loop pumps
        // messages.
        auto surface = presenter.create_surface(recorder.window);
        ASSERT_TRUE(surface);
        // 4 by 3 pixels give a 12-element buffer, one row after another.
        ASSERT_TRUE((*surface)->resize(4, 3));
        auto pixels = (*surface)->buffer();
        ASSERT_TRUE(pixels);
        ASSERT_EQ(pixels->size(), 12u);
        for (auto& pixel : *pixels) pixel = 0x00336699;
        (*pixels)[2 * 4 + 1] = 0x00FF8000;
        ASSERT_TRUE((*surface)->present());
        HDC dc = GetDC(hwnd);
        // Read right after present, before the loop runs any later paint.
        seen = GetPixel(dc, 1, 2);
        EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0x33, 0x66, 0x99));
        ReleaseDC(hwnd, dc);
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
    };
    if (!run(recorder)) GTEST_SKIP() << "no window here: " << recorder.error;
    EXPECT_EQ(seen, RGB(0xFF, 0x80, 0x00)) << "0x00RRGGBB, rows from the top";
}

}  // namespace
}  // namespace kalvix::viewer::win32
#endif
