#pragma once
// What the viewer needs of a window and event-loop shell, and the window events it understands.
// Each platform's shell (SDL2 on Linux, Win32 on Windows) implements these; the viewer's logic is
// written against them only.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "base/error.hpp"

namespace kalvix::viewer {

using WindowId = std::uint64_t;

struct InnerSize {
    std::uint32_t width = 0;  // physical pixels; 0 when minimised
    std::uint32_t height = 0;
};

// ---------------------------------------------------------------- events

struct Resized {
    InnerSize size;
};
struct ScaleFactorChanged {
    double factor = 1.0;
    InnerSize proposed;
};
struct CloseRequested {};
struct FileDropped {
    std::filesystem::path path;
};
struct FocusChanged {
    bool focused = false;
};

enum class NamedKey { Enter, Escape, Other };
// A key by its meaning in the active layout: a named key, or a character key with its text.
using LogicalKey = std::variant<NamedKey, std::string>;
struct KeyboardInput {
    LogicalKey key;
    bool pressed = false;
    bool repeat = false;
};

struct CursorMoved {
    double x = 0.0;  // physical pixels of the inner area
    double y = 0.0;
};
struct CursorLeft {};

struct LineDelta {
    float x = 0.0f;
    float y = 0.0f;  // positive: away from the user
};
struct PixelDelta {
    double x = 0.0;
    double y = 0.0;
};
struct MouseWheel {
    std::variant<LineDelta, PixelDelta> delta;
};

enum class MouseButton { Left, Right, Middle, Back, Forward, Other };
struct MouseInput {
    MouseButton button = MouseButton::Left;
    bool pressed = false;
};

struct RedrawRequested {};

using WindowEvent = std::variant<Resized, ScaleFactorChanged, CloseRequested, FileDropped, FocusChanged,
                                 KeyboardInput, CursorMoved, CursorLeft, MouseWheel, MouseInput, RedrawRequested>;

// ---------------------------------------------------------------- window and loop

class Window {
public:
    virtual ~Window() = default;
    virtual WindowId id() const = 0;
    virtual InnerSize inner_size() const = 0;
    virtual void set_title(std::string_view title) = 0;
    // A redraw event follows later in the loop; requests made before it arrives may merge.
    virtual void request_redraw() = 0;
};

// A window icon as the shell keeps it.
class Icon {
public:
    virtual ~Icon() = default;
};

struct WindowAttributes {
    std::string title;
    std::uint32_t logical_width = 0;
    std::uint32_t logical_height = 0;
    std::shared_ptr<const Icon> icon;  // window and taskbar icon; empty: the system's default
};

// The running loop, as handed to the application's handlers.
class EventLoop {
public:
    virtual ~EventLoop() = default;
    // The loop returns after the current handler; later requests change nothing.
    virtual void exit() = 0;
    // A visible, decorated, resizable top-level window that accepts dropped files.
    virtual Result<std::shared_ptr<Window>> create_window(const WindowAttributes& attributes) = 0;
    // The program's icon at the system's default icon size.
    virtual Result<std::shared_ptr<const Icon>> program_icon() = 0;
};

class ApplicationHandler {
public:
    virtual ~ApplicationHandler() = default;
    // Called when the loop starts, and again whenever it resumes.
    virtual void resumed(EventLoop& loop) = 0;
    virtual void window_event(EventLoop& loop, WindowId window, WindowEvent event) = 0;
};

// A loop that waits for events (it never polls) and runs until a handler asks it to exit.
class Shell {
public:
    virtual ~Shell() = default;
    virtual Result<void> run(ApplicationHandler& handler) = 0;
};

}  // namespace kalvix::viewer
